#include "os/open_url.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvane::os {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using corvane::testing::ReadFile;
using corvane::testing::TempDir;
using corvane::testing::WriteFile;

// A descriptor this process holds open without close-on-exec.
constexpr int kLeakProbeFd = 57;

// Puts a fake xdg-open first on PATH that records its arguments, whether it
// inherited kLeakProbeFd and what its standard input is.
class OpenURLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "bin");
    WriteFile(dir_ / "bin" / "xdg-open",
              "#!/bin/sh\n"
              "out='" +
                  (dir_ / "record").string() +
                  "'\n"
                  "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
                  "  if [ -e /proc/$$/fd/" +
                  std::to_string(kLeakProbeFd) +
                  " ]; then echo leaked; else echo closed; fi\n"
                  "  readlink /proc/$$/fd/0; } > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    env_.Set("PATH", (dir_ / "bin").string() + ":" + (path ? path : ""));
  }

  // The record of the fake opener, once it has written it (empty on time-out).
  std::string WaitRecord() {
    auto until = std::chrono::steady_clock::now() + 5s;
    while (!fs::exists(dir_ / "record")) {
      if (std::chrono::steady_clock::now() > until) return {};
      std::this_thread::sleep_for(5ms);
    }
    return ReadFile(dir_ / "record");
  }

  TempDir dir_;
  corvane::testing::ScopedEnv env_;
};

// Whether some child of this process still exists (running or a zombie).
bool HasChildren() {
  const std::string me = std::to_string(getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; comm may hold blanks, so read after ')'.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == me) return true;
  }
  return false;
}

TEST_F(OpenURLTest, PassesTheURLAsOneArgumentWithoutAShell) {
  const std::string pwned = (dir_ / "pwned").string();
  const std::string url = "https://example.com/a b?x=1&y=$(touch " + pwned + ");`touch " + pwned + "`'\"|*";
  ASSERT_EQ(dup2(open("/dev/null", O_RDONLY), kLeakProbeFd), kLeakProbeFd);
  Status st = OpenSystemURL(url);
  close(kLeakProbeFd);
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(WaitRecord(), "1\n" + url + "\nclosed\n/dev/null\n");
  EXPECT_FALSE(fs::exists(pwned));

  // The opener is reaped once it ends: no zombie stays behind.
  auto until = std::chrono::steady_clock::now() + 5s;
  while (HasChildren() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(HasChildren());
}

TEST_F(OpenURLTest, RefusesUnsafeURLsBeforeRunningAnything) {
  const std::string refused[] = {
      "",
      std::string("https://example.com/\0evil", 25),
      "https://example.com/\nsecond",
      "https://example.com/\ttab",
      "https://example.com/\x7f",
      "--version",
  };
  for (const auto& url : refused) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(OpenSystemURL(url));
  }
  EXPECT_FALSE(fs::exists(dir_ / "record"));
}

TEST_F(OpenURLTest, MissingOpenerReportsTheSystemCode) {
  TempDir empty;
  env_.Set("PATH", empty.str());
  Status st = OpenSystemURL("https://example.com/");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "xdg-open failed with code " + std::to_string(ENOENT));
}

}  // namespace
}  // namespace corvane::os
