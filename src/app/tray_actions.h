// The six background actions App hands the tray.
#pragma once

#include <functional>

namespace corvane::app {

// In the order of their definition. Each returns at once (App starts the
// work as a task of its own), so the tray may call them on any thread, its
// loop's included. Each may be empty; the tray then does nothing for that
// command.
struct TrayActions {
  std::function<void()> onOpen;
  std::function<void()> onCompose;
  std::function<void()> onSync;
  std::function<void()> onCheckUpdate;
  std::function<void()> onApplyUpdate;
  std::function<void()> onQuit;
};

}  // namespace corvane::app
