// The built corvane-mcp driven over pipes, on a data directory of the
// test's own. The programs inherit the test program's environment, so they
// share its folder for the vault's per-user protection key (set by the
// shared test entry), never the real user's.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/json.h"
#include "store/mail_store.h"
#include "support/aiosmtpd_process.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace corvane::mcp::testing {

using namespace std::chrono_literals;
using corvane::testing::ChildProcess;
using corvane::testing::TempDir;

// Points the user's folders of this process (and so of every program it
// starts) at a temporary folder, once per test program, so that nothing a
// test starts writes into the real home folder.
inline void UseTestHome() {
  static TempDir* home = [] {
    auto* dir = new TempDir();
    setenv("HOME", dir->str().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (*dir / "config").string().c_str(), 1);
    setenv("XDG_DATA_HOME", (*dir / "data").string().c_str(), 1);
    return dir;
  }();
  (void)home;
}

// A data directory with the environment that makes corvane-mcp use it.
class DataDir {
 public:
  DataDir() { UseTestHome(); }
  std::string path() const { return (dir_ / "corvane").string(); }
  std::vector<std::string> env() const { return {"CORVANE_STORAGE_DIR=" + path(), "TZ=Asia/Shanghai"}; }
  std::unique_ptr<store::MailStore> OpenStore() const { return store::testing::OpenStore(path()); }
  const TempDir& root() const { return dir_; }

 private:
  TempDir dir_;
};

class McpProgram {
 public:
  explicit McpProgram(const std::vector<std::string>& env) {
    started_ = child_.Start({CORVANE_MCP_PROGRAM}, stderr_path(), env);
    EXPECT_TRUE(started_) << "cannot start " << CORVANE_MCP_PROGRAM;
  }

  // Writes bytes as they are (a request line needs its own line feed).
  bool Send(std::string_view bytes) { return child_.Write(bytes); }
  // The next reply line; "" when none comes within the deadline.
  std::string NextLine(std::chrono::milliseconds deadline = 20s) { return child_.ReadLine(deadline); }
  // One request line and its reply.
  std::string Request(std::string_view line) {
    Send(std::string(line) + "\n");
    return NextLine();
  }
  // tools/call of name with arguments (a JSON object text): the result's
  // text, with "ERROR: " in front when the tool failed.
  std::string Tool(const std::string& name, const std::string& arguments = "{}") {
    JsonWriter w;
    w.BeginObject().Member("id", ++id_).Member("jsonrpc", "2.0").Member("method", "tools/call").Key("params");
    w.BeginObject().Key("arguments").Raw(arguments).Member("name", name).EndObject().EndObject();
    const std::string reply = Request(w.str());
    auto doc = ParseJson(reply);
    if (!doc || !doc->contains("result")) {
      ADD_FAILURE() << name << ": unexpected reply " << reply;
      return "";
    }
    const Json& result = (*doc)["result"];
    std::string text = result["content"][0]["text"].get<std::string>();
    return result["isError"].get<bool>() ? "ERROR: " + text : text;
  }
  // Ends the program's input; the replies already due can still be read.
  void EndInput() { child_.CloseInput(); }
  // Ends the input and returns the exit status.
  int Finish(std::chrono::milliseconds deadline = 20s) {
    child_.CloseInput();
    return child_.Wait(deadline);
  }
  void CloseOutput() { child_.CloseOutput(); }
  std::string Stderr() const { return corvane::testing::ReadFile(stderr_path()); }

 private:
  std::string stderr_path() const { return (log_dir_ / "stderr.txt").string(); }

  TempDir log_dir_;
  ChildProcess child_;
  bool started_ = false;
  int id_ = 0;
};

}  // namespace corvane::mcp::testing
