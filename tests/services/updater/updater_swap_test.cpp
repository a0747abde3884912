// The sh swap against a temporary install: it waits for the old process,
// replaces both programs, starts the program again and cleans up, whatever
// characters the paths hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "services/updater/apply_update.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

extern char** environ;

namespace corvane::services {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvane::testing::ModeOf;
using corvane::testing::ReadFile;
using corvane::testing::TempDir;
using corvane::testing::WriteFile;

// Waits for a process (not necessarily a child) to end, by its pidfd.
bool WaitGone(pid_t pid, std::chrono::milliseconds timeout) {
  // A pidfd turns readable when its process ends. A child that has ended but is not yet reaped
  // still has its pid, so the open succeeds and the poll reports it at once.
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // ESRCH means that no process has this pid any more, which counts as gone; any other failure
  // answers false.
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  // poll gives 0 at the time-out and -1 on an error, so both read as "still there".
  int rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
  ::close(fd);
  return rc == 1;
}

// The first line written into a FIFO, or "" when none came in time.
std::string ReadLine(const fs::path& fifo, std::chrono::milliseconds timeout) {
  // Without O_NONBLOCK, opening a FIFO for reading blocks until a writer opens it, and the
  // time-out below would never get its turn.
  int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (out.find('\n') == std::string::npos) {
    // The time left is worked out anew on each turn, so a line that arrives in pieces still has
    // one deadline for the whole.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // If the time runs out in the middle of a line, find gives npos and substr returns the part that
  // came.
  return out.substr(0, out.find('\n'));
}

// Starts a child that plays the old process. The caller has to end it and reap it; otherwise it
// runs for 60 seconds.
pid_t StartStandIn() {
  pid_t pid = -1;
  const char* argv[] = {"/bin/sleep", "60", nullptr};
  EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  return pid;
}

// Sets mode 0755 explicitly after writing, so the result does not depend on the umask.
void WriteProgram(const fs::path& p, const std::string& text) {
  WriteFile(p, text);
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec);
}

TEST(PosixSwap, ReplacesBothProgramsAfterTheOldProcessAndRestarts) {
  // The second folder name is full of shell syntax: if a shell ever expanded it, the command
  // substitution would create a file named pwned.
  for (const std::string folder : {"Corvane", R"(odd $(touch pwned) "q" 'a' & 100% ;x)"}) {
    SCOPED_TRACE(folder);
    TempDir dir;
    fs::path install = dir / folder;
    fs::path staged = dir / "cache" / "Corvane-Updates" / "portable-4.2.0";
    fs::path fifo = dir / "started";
    fs::create_directories(install);
    fs::create_directories(staged);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The restarted program reports its version and arguments.
    auto program = [&](const std::string& version) {
      // $# is the argument count, so a restart of the new program without arguments writes "new
      // 0".
      return "#!/bin/sh\necho " + version + " \"$#\" > '" + fifo.string() + "'\n";
    };
    WriteProgram(install / "corvane", program("old"));
    WriteProgram(install / "corvane-mcp", "old mcp");
    WriteProgram(staged / "corvane", program("new"));
    WriteProgram(staged / "corvane-mcp", "new mcp");

    pid_t old_process = StartStandIn();
    Result<pid_t> script = StartPortableSwap(staged.string(), (install / "corvane").string(), old_process);
    ASSERT_TRUE(script) << script.error().Text();

    // Nothing changes while the old process runs.
    EXPECT_FALSE(WaitGone(*script, 400ms));
    EXPECT_EQ(ReadFile(install / "corvane"), program("old"));

    ::kill(old_process, SIGTERM);
    ASSERT_EQ(::waitpid(old_process, nullptr, 0), old_process);
    // A shell that opens the FIFO for writing blocks until a reader is there, so the line is not
    // lost if the program starts before this call.
    EXPECT_EQ(ReadLine(fifo, 10s), "new 0");
    // The bounded wait comes first, so a script that hangs fails the test here instead of blocking
    // it in waitpid.
    ASSERT_TRUE(WaitGone(*script, 10s));
    ::waitpid(*script, nullptr, 0);

    EXPECT_EQ(ReadFile(install / "corvane"), program("new"));
    EXPECT_EQ(ReadFile(install / "corvane-mcp"), "new mcp");
    EXPECT_EQ(ModeOf(install / "corvane"), 0755u);
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_FALSE(fs::exists(dir / "cache" / "pwned"));
    EXPECT_FALSE(fs::exists(install / "pwned"));
    std::vector<std::string> left;
    // The directory order is unspecified, hence the sort. Comparing the whole list also catches
    // any backup or temporary file left beside the two programs.
    for (const auto& e : fs::directory_iterator(install)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"corvane", "corvane-mcp"}));
  }
}

TEST(PosixSwap, WithoutANewMCPServerTheOldOneStays) {
  TempDir dir;
  fs::path fifo = dir / "started";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(dir / "app");
  fs::create_directories(dir / "staged");
  WriteProgram(dir / "app" / "corvane", "old");
  WriteProgram(dir / "app" / "corvane-mcp", "old mcp");
  // Only corvane is staged, so the swap has no replacement for corvane-mcp.
  WriteProgram(dir / "staged" / "corvane", "#!/bin/sh\necho up > '" + fifo.string() + "'\n");
  pid_t old_process = StartStandIn();
  ::kill(old_process, SIGTERM);
  ::waitpid(old_process, nullptr, 0);  // already gone when the swap starts

  Result<pid_t> script = StartPortableSwap((dir / "staged").string(), (dir / "app" / "corvane").string(), old_process);
  ASSERT_TRUE(script) << script.error().Text();
  EXPECT_EQ(ReadLine(fifo, 10s), "up");
  ASSERT_TRUE(WaitGone(*script, 10s));
  ::waitpid(*script, nullptr, 0);
  EXPECT_EQ(ReadFile(dir / "app" / "corvane-mcp"), "old mcp");
  EXPECT_FALSE(fs::exists(dir / "staged"));
}

// Each refusal must come back as an error with its exact text, and the installed program must stay
// as it was. The staged folder exists but is empty, which lets the last case pass the path checks
// and fail on the missing file. A program path of blanks counts as empty.
TEST(PosixSwap, RefusedBeforeAnythingStarts) {
  TempDir dir;
  fs::create_directories(dir / "staged");
  fs::create_directories(dir / "app");
  WriteProgram(dir / "app" / "corvane", "old");
  struct Case {
    std::string staged;
    std::string program;
    std::string error;
  } cases[] = {
      {"", (dir / "app" / "corvane").string(), "更新路径不能为空"},
      {(dir / "staged").string(), "  ", "更新路径不能为空"},
      {"staged", (dir / "app" / "corvane").string(), "更新路径必须是绝对路径"},
      {(dir / "staged").string(), (dir / "app" / "corvane").string(), "更新文件不完整，缺少 corvane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.staged + " | " + c.program);
    Result<pid_t> r = StartPortableSwap(c.staged, c.program, ::getpid());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.error);
  }
  EXPECT_EQ(ReadFile(dir / "app" / "corvane"), "old");
}

}  // namespace
}  // namespace corvane::services
