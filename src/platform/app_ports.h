// The application's ports (app/ports.h) over this layer: the window, its
// events and its dialogs over the WindowShell, the tray over SystemTray and
// start at login over AutoStart, for the desktop entry to hand to App.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "app/ports.h"
#include "platform/autostart.h"
#include "platform/system_tray.h"
#include "platform/window_shell.h"

namespace corvane::platform {

// The window, event and dialog ports over one WindowShell. App is made
// before the shell (the shell's hooks and page calls go to App), so the
// shell is bound afterwards; until then, and once the shell is gone, window
// changes and events do nothing, questions answer false and dialogs answer
// the shell's "no window" error. The shell is held weakly: the shell's
// options hold App, and App holds its ports.
class ShellPorts final : public app::WindowPort, public app::EventSink, public app::DialogPort {
 public:
  void Bind(const std::shared_ptr<WindowShell>& shell);

  void Show() override;
  void Hide() override;
  void Minimise() override;
  void Unminimise() override;
  bool IsMinimised() override;
  bool ToggleMaximise() override;
  bool IsMaximised() override;
  void SetAlwaysOnTop(bool on) override;
  void Quit() override;

  void Emit(std::string_view event, std::string payload_json) override;

  Result<std::string> SaveFile(const app::SaveFileRequest& request) override;
  Result<std::string> ChooseFolder(const std::string& title) override;

 private:
  std::shared_ptr<WindowShell> Shell();
  std::mutex mu_;
  std::weak_ptr<WindowShell> shell_;
};

class TrayPortAdapter final : public app::TrayPort {
 public:
  // App's actions start tasks of their own and return at once, so unless
  // options name a task starter the tray calls them where it is.
  explicit TrayPortAdapter(SystemTrayOptions options = {});

  void Start(app::TrayActions actions) override { tray_.Start(std::move(actions)); }
  void Stop() override { tray_.Stop(); }
  void SetLanguage(const std::string& setting) override { tray_.SetLanguage(setting); }
  void UpdateUnread(int64_t count) override { tray_.UpdateUnread(count); }
  void SetUpdateReady(const std::string& version) override { tray_.SetUpdateReady(version); }
  void ShowNotification(const std::string& title, const std::string& text) override {
    tray_.ShowNotification(title, text);
  }
  void ShowNewMail(int64_t count, const std::string& account_name, const std::string& account_email,
                   const std::string& latest_subject) override;
  bool Available() override { return tray_.Available(); }

 private:
  SystemTray tray_;
};

class AutoStartPortAdapter final : public app::AutoStartPort {
 public:
  explicit AutoStartPortAdapter(AutoStart autostart = AutoStart()) : autostart_(std::move(autostart)) {}
  bool Get() override { return autostart_.Get(); }
  Status Set(bool on) override { return autostart_.Set(on); }

 private:
  AutoStart autostart_;
};

}  // namespace corvane::platform
