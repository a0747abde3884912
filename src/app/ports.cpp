#include "app/ports.h"

#include "os/open_url.h"
#include "services/updater/updater.h"

namespace corvane::app {
namespace {

class NoWindow final : public WindowPort {
 public:
  void Show() override {}
  void Hide() override {}
  void Minimise() override {}
  void Unminimise() override {}
  bool IsMinimised() override { return false; }
  bool ToggleMaximise() override { return false; }
  bool IsMaximised() override { return false; }
  void SetAlwaysOnTop(bool) override {}
  void Quit() override {}
};

class DroppedEvents final : public EventSink {
 public:
  void Emit(std::string_view, std::string) override {}
};

class NoDialogs final : public DialogPort {
 public:
  // An error rather than an empty text, because empty means the user cancelled:
  // ChooseAndMigrateStorageDir would then report success without having asked anyone.
  Result<std::string> SaveFile(const SaveFileRequest&) override { return Fail("no file dialog is available"); }
  Result<std::string> ChooseFolder(const std::string&) override { return Fail("no folder dialog is available"); }
};

class NoTray final : public TrayPort {
 public:
  void Start(TrayActions) override {}
  void Stop() override {}
  void SetLanguage(const std::string&) override {}
  void UpdateUnread(int64_t) override {}
  void SetUpdateReady(const std::string&) override {}
  void ShowNotification(const std::string&, const std::string&) override {}
  void ShowNewMail(int64_t, const std::string&, const std::string&, const std::string&) override {}
  // False tells the caller that a hidden window could not be brought back from here.
  bool Available() override { return false; }
};

class NoAutoStart final : public AutoStartPort {
 public:
  bool Get() override { return false; }
  // This failure makes SetAutoStart return before it stores the setting, whereas SavePreferences
  // ignores it and keeps the saved value.
  Status Set(bool) override { return Fail("start at login is not available"); }
};

class SystemLauncher final : public LauncherPort {
 public:
  Status OpenURL(const std::string& url) override { return os::OpenSystemURL(url); }
  // The path goes to the same opener as a URL, so it must already be absolute, as OpenDataFolder
  // makes it.
  Status OpenFolder(const std::string& path) override { return os::OpenSystemURL(path); }
};

class SystemUpdater final : public UpdaterPort {
 public:
  Result<models::UpdateCheckResult> Check(const Context& ctx) override { return services::CheckForUpdates(ctx); }
  Result<StagedUpdate> Stage(const Context& ctx, const models::UpdateRelease& release,
                             const std::function<void(const models::UpdateProgress&)>& on_progress) override {
    // The service takes the progress callback before the release, the reverse of the port's order.
    return services::StageUpdateWithProgress(ctx, on_progress, release);
  }
  Status Apply(const StagedUpdate& staged) override { return services::ApplyStagedUpdate(staged.path, staged.portable); }
  Result<std::string> DownloadAndLaunchInstaller(const Context& ctx, const std::string& url,
                                                 const std::string& sha256) override {
    return services::DownloadAndLaunchInstaller(ctx, url, sha256);
  }
  Status ValidateURL(const std::string& url) override { return services::ValidateUpdateURL(url); }
};

class SystemClock final : public Clock {
 public:
  Time Now() override { return Time::Now(); }
};

// StandIn cannot be deduced from the argument, so calls name both types; it must derive from Port
// for the assignment to compile.
template <typename Port, typename StandIn>
void Fill(std::shared_ptr<Port>& port) {
  if (!port) port = std::make_shared<StandIn>();
}

}  // namespace

// Takes the set by value: the caller's own copy keeps its null entries, and only the returned one
// is complete. A port added to AppPorts needs its own line here, or it stays null.
AppPorts WithStandIns(AppPorts ports) {
  Fill<WindowPort, NoWindow>(ports.window);
  Fill<EventSink, DroppedEvents>(ports.events);
  Fill<DialogPort, NoDialogs>(ports.dialogs);
  Fill<TrayPort, NoTray>(ports.tray);
  Fill<AutoStartPort, NoAutoStart>(ports.autostart);
  Fill<LauncherPort, SystemLauncher>(ports.launcher);
  Fill<UpdaterPort, SystemUpdater>(ports.updater);
  Fill<Clock, SystemClock>(ports.clock);
  return ports;
}

}  // namespace corvane::app
