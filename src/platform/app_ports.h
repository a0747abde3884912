// The application's tray and start-at-login ports (app/ports.h) over this
// layer's SystemTray and AutoStart, for the desktop entry to hand to App.
#pragma once

#include <memory>
#include <string>

#include "app/ports.h"
#include "platform/autostart.h"
#include "platform/system_tray.h"

namespace corvane::platform {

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
