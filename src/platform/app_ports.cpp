/*
 * Forwards the application's port calls to the window shell and the tray. A window call first
 * turns the weakly held shell into a strong reference, which keeps the shell alive until that call
 * returns, and takes its fallback when there is none. The tray side fills in a default task
 * starter and turns new-mail details into a notice.
 */
#include "platform/app_ports.h"

#include "platform/tray_model.h"

namespace corvane::platform {
namespace {

SystemTrayOptions InlineActions(SystemTrayOptions options) {
  if (!options.start_task) options.start_task = [](std::function<void()> action) { action(); };
  return options;
}

}  // namespace

void ShellPorts::Bind(const std::shared_ptr<WindowShell>& shell) {
  std::lock_guard lock(mu_);
  shell_ = shell;
}

// The lock covers only the copying of the pointer. The forwarded call runs after its release, so a
// shell method that calls back into these ports does not deadlock on mu_.
std::shared_ptr<WindowShell> ShellPorts::Shell() {
  std::lock_guard lock(mu_);
  return shell_.lock();
}

void ShellPorts::Show() {
  if (auto s = Shell()) s->Show();
}
void ShellPorts::Hide() {
  if (auto s = Shell()) s->Hide();
}
void ShellPorts::Minimise() {
  if (auto s = Shell()) s->Minimise();
}
void ShellPorts::Unminimise() {
  if (auto s = Shell()) s->Unminimise();
}
bool ShellPorts::IsMinimised() {
  auto s = Shell();
  return s && s->IsMinimised();
}
bool ShellPorts::ToggleMaximise() {
  auto s = Shell();
  return s && s->ToggleMaximise();
}
bool ShellPorts::IsMaximised() {
  auto s = Shell();
  return s && s->IsMaximised();
}
void ShellPorts::SetAlwaysOnTop(bool on) {
  if (auto s = Shell()) s->SetAlwaysOnTop(on);
}
void ShellPorts::Quit() {
  if (auto s = Shell()) s->Quit();
}

void ShellPorts::Emit(std::string_view event, std::string payload_json) {
  if (auto s = Shell()) s->Emit(event, std::move(payload_json));
}

Result<std::string> ShellPorts::SaveFile(const app::SaveFileRequest& request) {
  auto s = Shell();
  if (!s) return Fail("no window is running");
  SaveDialogRequest dialog{request.title, request.suggested_name, {}};
  // The application and the shell have filter types of their own, so each filter is copied field
  // by field.
  for (const auto& f : request.filters) dialog.filters.push_back({f.display_name, f.pattern});
  return s->SaveFile(dialog);
}

Result<std::string> ShellPorts::ChooseFolder(const std::string& title) {
  auto s = Shell();
  if (!s) return Fail("no window is running");
  return s->ChooseFolder(title);
}

// The starter is filled in before tray_ is constructed, because the options are moved into it.
TrayPortAdapter::TrayPortAdapter(SystemTrayOptions options) : tray_(InlineActions(std::move(options))) {}

void TrayPortAdapter::ShowNewMail(int64_t count, const std::string& account_name, const std::string& account_email,
                                  const std::string& latest_subject) {
  TrayBalloon notice = NewMailBalloon(count, account_name, account_email, latest_subject);
  tray_.ShowNotification(std::move(notice.title), std::move(notice.text));
}

}  // namespace corvane::platform
