// Properties of the page bridge's operation dispatch, whatever the page
// sends: the Dispatcher's argument checks and each operation's own reading
// of them, over a real App on a data directory of its own. Shared by the
// fuzz target and the test that replays its corpus.
//
// The directory holds the demo workspace only, whose accounts reach no
// server. The launcher and the updater are stand-ins that open nothing and
// reach no update host; the window, dialogs, tray and autostart are App's own
// stand-ins. Operations that reach past that are not called: those that
// sign in, test or add an account (they dial the host they are given), and
// those that move, reset, restore or back up the data directory, or end the
// window. Any other name, including ones that are no operation, is called.
// State carries over from one input to the next, as in a page session.
//
// Each line of the input is one call: the operation's name, a blank, and
// the JSON text of its arguments. Every call answers valid UTF-8: an error
// text, or JSON that nlohmann reads.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/dispatcher.h"
#include "app/ports.h"
#include "common/json.h"
#include "common/utf8.h"
#include "input_lines.h"
#include "os/data_protection.h"
#include "require.h"
#include "scratch_dir.h"

namespace corvane::fuzz {

namespace app_checks {

class NoLauncher : public app::LauncherPort {
 public:
  Status OpenURL(const std::string&) override { return Ok(); }
  Status OpenFolder(const std::string&) override { return Ok(); }
};

class NoUpdateHost : public app::UpdaterPort {
 public:
  Result<models::UpdateCheckResult> Check(const Context&) override { return Fail("no update host"); }
  Result<app::StagedUpdate> Stage(const Context&, const models::UpdateRelease&,
                                  const std::function<void(const models::UpdateProgress&)>&) override {
    return Fail("no update host");
  }
  Status Apply(const app::StagedUpdate&) override { return Fail("no update host"); }
  Result<std::string> DownloadAndLaunchInstaller(const Context&, const std::string&, const std::string&) override {
    return Fail("no update host");
  }
  Status ValidateURL(const std::string&) override { return Fail("no update host"); }
};

inline bool Excluded(std::string_view op) {
  static constexpr std::string_view kExcluded[] = {
      "StartOAuthLogin",     "TestAccountConnection",  "SaveAccount",
      "ChooseAndMigrateStorageDir", "MigrateStorageDirTo", "ResetStorageToDefault",
      "UseOneDriveStorage",  "RestoreBackupNow",       "CreateBackupNow",
      "QuitApplication",     "WindowClose",
  };
  for (std::string_view e : kExcluded) {
    if (op == e) return true;
  }
  return false;
}

struct Session {
  std::shared_ptr<app::App> app;
  std::unique_ptr<app::Dispatcher> dispatcher;
};

inline Session& TheSession() {
  static Session* session = [] {
    auto* s = new Session;
    ::setenv(os::kTestProtectionKeyDirVar, (ScratchDir() / "user-key").c_str(), 1);
    app::AppOptions options;
    options.ports.launcher = std::make_shared<NoLauncher>();
    options.ports.updater = std::make_shared<NoUpdateHost>();
    options.timings.remote_change_delay = std::chrono::milliseconds(50);
    options.timings.first_sync_delay = std::chrono::milliseconds(50);
    options.mcp_tool_count = 14;
    options.data_dir = [] { return (ScratchDir() / "data").string(); };
    options.program_path = []() -> Result<std::string> { return (ScratchDir() / "corvane").string(); };
    options.log = [](const std::string&) {};
    options.engine.log = [](const std::string&) {};
    s->app = app::App::Create(std::move(options));
    // Never shut down: statics of the libraries made after this point are
    // gone before an exit handler would run.
    s->app->Startup(app::ShellContext{Context::Background(), {}});
    Require(s->app->HasStore());
    s->dispatcher = std::make_unique<app::Dispatcher>(s->app);
    return s;
  }();
  return *session;
}

inline void CheckCall(std::string_view line) {
  size_t blank = line.find(' ');
  std::string_view op = line.substr(0, blank);
  std::string_view args = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  if (Excluded(op)) return;
  Result<std::string> answer = TheSession().dispatcher->Call(op, args);
  if (!answer) {
    Require(utf8::Valid(answer.error().Text()));
    return;
  }
  Require(utf8::Valid(*answer));
  Require(ParseJson(*answer).has_value());
}

}  // namespace app_checks

inline void CheckAppOperations(std::string_view data) {
  ForEachLine(data, app_checks::CheckCall);
}

}  // namespace corvane::fuzz
