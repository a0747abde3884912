// The three hooks the desktop shell runs: start-up, before-close and
// shut-down, and the tray's six actions that start-up hands the tray.
#include "app/app.h"

#include "common/utf8.h"
#include "security/data_dir.h"
#include "store/demo_workspace.h"

namespace corvane::app {
namespace {

// The limits of the synchronisations that start-up and the tray start.
constexpr std::chrono::seconds kFirstSyncLimit{180};
constexpr std::chrono::seconds kTraySyncLimit{120};

bool IsHiddenFlag(const std::string& arg) {
  return EqualFoldASCII(arg, "--minimized") || EqualFoldASCII(arg, "--hidden");
}

}  // namespace

void App::Startup(ShellContext shell) {
  if (started_.load()) return;  // the shell starts once
  shell_ = std::move(shell);
  started_.store(true, std::memory_order_release);

  bool hidden = false;
  for (const auto& arg : shell_.args) hidden = hidden || IsHiddenFlag(arg);
  if (hidden) {
    std::lock_guard lock(mu_);
    windowHidden_ = true;
  }

  const std::string dir = options_.data_dir ? options_.data_dir() : security::ActiveDataDir();
  if (auto opened = openDataDir(dir); !opened) {
    // The window stays usable for what needs no store; nothing else starts.
    log("open store failed: " + opened.error().Text());
    return;
  }
  Attached now = current();
  if (!now.store) return;  // shut down meanwhile

  // An empty store shows the demo workspace. A failed read is not taken for
  // an empty store: seeding next to real accounts would mix demo mail into
  // them, so the demo is only written when the store says it has no account.
  auto accounts = now.store->FetchAccounts();
  if (accounts && accounts->empty()) {
    (void)store::SeedDemoWorkspace(*now.store);
    accounts = now.store->FetchAccounts();
  }

  startWatchers(*now.engine);
  restartAutoSyncTimer();
  startUpdateChecker();
  ports_.tray->SetLanguage(now.store->LoadPreferences().Language);
  ports_.tray->Start(trayActions());
  refreshTrayUnread();

  bool has_real_account = false;
  if (accounts) {
    for (const auto& a : *accounts) has_real_account = has_real_account || (a.IsEnabled && !a.IsDemo);
  }
  if (has_real_account) {
    auto self = shared_from_this();
    (void)spawn([self](const Context& ctx) {
      if (self->waitOrEnd(ctx, self->options_.timings.first_sync_delay)) return;
      self->syncAllInBackground(ctx, kFirstSyncLimit);
    });
  }
}

bool App::BeforeClose() {
  std::shared_ptr<store::MailStore> store;
  {
    std::lock_guard lock(mu_);
    if (forceQuit_ || !store_) return false;
    store = store_;
  }
  if (!store->LoadPreferences().CloseToTray) return false;
  // Hidden without a tray that can be seen, the window could never come back.
  if (!ports_.tray->Available()) return false;
  {
    std::lock_guard lock(mu_);
    windowHidden_ = true;
  }
  ports_.window->Hide();
  return true;
}

void App::Shutdown() {
  if (shut_down_.exchange(true)) return;
  flushPendingRemoteMutation();
  ports_.tray->Stop();
  stopAutoSyncTimer();
  Detached detached = detach();
  // App's own tasks end before what they use closes: their contexts end now,
  // which ends every synchronisation and wait they are in.
  (void)tasks_.StopAndJoin(options_.timings.task_stop_bound);
  closeDetached(std::move(detached));
}

TrayActions App::trayActions() {
  // The tray outlives nothing of App's, but it keeps its actions: a weak
  // reference keeps the two from owning each other. Each action starts its
  // work as a task of App's and returns at once.
  std::weak_ptr<App> weak = weak_from_this();
  auto action = [weak](void (*run)(App&, const Context&)) {
    return [weak, run] {
      auto self = weak.lock();
      if (!self) return;
      (void)self->spawn([weak, run](const Context& ctx) {
        if (auto app = weak.lock()) run(*app, ctx);
      });
    };
  };
  TrayActions actions;
  actions.onOpen = action([](App& app, const Context&) { app.BringToFront(); });
  actions.onCompose = action([](App& app, const Context&) {
    app.BringToFront();
    app.emit("app:open-compose", "null");
  });
  actions.onSync = action([](App& app, const Context& ctx) { app.syncAllInBackground(ctx, kTraySyncLimit); });
  actions.onCheckUpdate = action([](App& app, const Context&) {
    app.BringToFront();
    app.trayCheckForUpdates();
  });
  actions.onApplyUpdate = action([](App& app, const Context&) { (void)app.ApplyStagedUpdateAndRestart(); });
  actions.onQuit = action([](App& app, const Context&) { app.QuitApplication(); });
  return actions;
}

}  // namespace corvane::app
