// The window operations of the frameless window, bringing it to the front,
// quitting, and links the page hands to the desktop.
#include "app/app.h"

#include "common/utf8.h"

namespace corvane::app {

void App::BringToFront() {
  if (shell() == nullptr) return;
  {
    std::lock_guard lock(mu_);
    windowHidden_ = false;
  }
  ports_.window->Show();
  if (ports_.window->IsMinimised()) ports_.window->Unminimise();
  // Above the others for a moment, so that the window comes up even where
  // the window manager refuses focus to a background program.
  ports_.window->SetAlwaysOnTop(true);
  auto self = shared_from_this();
  bool reset_later = spawn([self](const Context& ctx) {
    (void)self->waitOrEnd(ctx, self->options_.timings.always_on_top_reset);
    self->ports_.window->SetAlwaysOnTop(false);
  });
  if (!reset_later) ports_.window->SetAlwaysOnTop(false);
}

void App::WindowMinimise() {
  if (shell() != nullptr) ports_.window->Minimise();
}

bool App::WindowToggleMaximise() { return shell() != nullptr && ports_.window->ToggleMaximise(); }

bool App::WindowIsMaximised() { return shell() != nullptr && ports_.window->IsMaximised(); }

void App::WindowClose() {
  if (shell() == nullptr) return;
  if (!BeforeClose()) QuitApplication();
}

void App::QuitApplication() {
  {
    std::lock_guard lock(mu_);
    forceQuit_ = true;
  }
  if (shell() != nullptr) ports_.window->Quit();
}

Status App::OpenExternalURL(const std::string& url) {
  const std::string_view trimmed = TrimSpace(url);
  const std::string lower = ToLowerASCII(trimmed.substr(0, 8));
  for (std::string_view scheme : {"http://", "https://", "mailto:"}) {
    if (lower.starts_with(scheme)) return ports_.launcher->OpenURL(std::string(trimmed));
  }
  return Fail("unsupported external URL scheme");
}

}  // namespace corvane::app
