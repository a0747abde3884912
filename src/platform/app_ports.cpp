#include "platform/app_ports.h"

#include "platform/tray_model.h"

namespace corvane::platform {
namespace {

SystemTrayOptions InlineActions(SystemTrayOptions options) {
  if (!options.start_task) options.start_task = [](std::function<void()> action) { action(); };
  return options;
}

}  // namespace

TrayPortAdapter::TrayPortAdapter(SystemTrayOptions options) : tray_(InlineActions(std::move(options))) {}

void TrayPortAdapter::ShowNewMail(int64_t count, const std::string& account_name, const std::string& account_email,
                                  const std::string& latest_subject) {
  TrayBalloon notice = NewMailBalloon(count, account_name, account_email, latest_subject);
  tray_.ShowNotification(std::move(notice.title), std::move(notice.text));
}

}  // namespace corvane::platform
