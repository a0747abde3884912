// The App tests' shared set-up: an App over a temporary data directory with
// recording ports, its log lines kept, and short waits.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/dispatcher.h"
#include "models/records.h"
#include "store/mail_store.h"
#include "support/recording_ports.h"
#include "support/temp_dir.h"

namespace corvane::app {

// Reaches App's internals that no bound operation exposes.
class AppTestAccess {
 public:
  static Status OpenDataDir(App& app, const std::string& dir) { return app.openDataDir(dir); }
  // What SavePreferences and a change of data directory run.
  static void RestartAutoSyncTimer(App& app) { app.restartAutoSyncTimer(); }
  // Auto-sync tasks running now (a restart never leaves two).
  static int AutoSyncTasks(App& app) { return app.autoSyncTasks_.load(); }
};

}  // namespace corvane::app

namespace corvane::app::testing {

inline AppTimings FastTimings() {
  AppTimings t;
  t.remote_change_delay = std::chrono::milliseconds(200);
  t.first_sync_delay = std::chrono::milliseconds(50);
  t.always_on_top_reset = std::chrono::milliseconds(10);
  t.quit_after_apply = std::chrono::milliseconds(20);
  t.quit_after_installer = std::chrono::milliseconds(30);
  t.auto_sync_minute = std::chrono::milliseconds(100);
  return t;
}

class AppFixture : public ::testing::Test {
 protected:
  // The App over tmp; Start() runs its start-up hook.
  std::shared_ptr<App> Make(AppOptions options = {}) {
    options.ports = ports.Ports();
    options.timings = timings;
    options.mcp_tool_count = 14;
    options.data_dir = [dir = DataDir()] { return dir; };
    options.log = [this](const std::string& line) {
      std::lock_guard lock(log_mu);
      logged.push_back(line);
    };
    app = App::Create(std::move(options));
    return app;
  }
  void Start(std::vector<std::string> args = {}) {
    if (!app) Make();
    auto made = Context::WithCancel(Context::Background());
    shell_cancel = made.cancel;
    app->Startup(ShellContext{made.ctx, std::move(args)});
  }
  void TearDown() override {
    if (app) app->Shutdown();
    if (shell_cancel) shell_cancel();
  }

  // The data directory App opens at start.
  virtual std::string DataDir() { return tmp.str(); }

  // Changes the stored preferences before App opens the directory.
  void StorePreferences(const std::function<void(models::AppPreferences&)>& change) {
    auto store = store::MailStore::Open(DataDir());
    ASSERT_TRUE(store.has_value()) << store.error().Text();
    models::AppPreferences prefs = (*store)->LoadPreferences();
    change(prefs);
    ASSERT_TRUE((*store)->SavePreferences(prefs).has_value());
    ASSERT_TRUE((*store)->Close().has_value());
  }

  std::vector<std::string> Logged() {
    std::lock_guard lock(log_mu);
    return logged;
  }

  corvane::testing::TempDir tmp;
  corvane::testing::RecordingPorts ports;
  AppTimings timings = FastTimings();
  std::shared_ptr<App> app;
  std::function<void()> shell_cancel;
  std::mutex log_mu;
  std::vector<std::string> logged;
};

}  // namespace corvane::app::testing
