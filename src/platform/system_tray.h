// The tray icon of the desktop program: a StatusNotifierItem published with
// Ayatana AppIndicator, whose title shows the unread count of all inboxes
// and whose menu offers the six background actions, plus new-mail notices
// sent to the desktop's notification server (org.freedesktop.Notifications).
//
// Threads. Every method may be called from any thread at any time. GTK and
// the indicator live on the GTK thread, the one that runs GLib's default
// main context (the window shell's loop); the methods only store their value
// and post the screen work to that context, so they never wait for it. The
// actions run as new tasks, never on the GTK thread, so a long
// synchronisation never blocks the menu.
//
// Lifecycle. Not running -> running (Start) -> stopped (Stop, for good).
// Language, unread count and update version may be set at any time; while
// the tray is not running they are only stored, and the indicator shows the
// values current when it is created. Notices are shown only while running.
//
// Availability. A tray icon can be seen only where a StatusNotifier host
// (the panel's tray) runs. Available() is true once the indicator has
// registered with the session's StatusNotifierWatcher and that watcher has a
// host; without one a window hidden to the tray could never be reopened, so
// the application closes instead of hiding.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/tray_model.h"

namespace corvane::platform {

struct SystemTrayOptions {
  // The indicator's id; its item is published at
  // "/org/ayatana/NotificationItem/<id>" and its menu below that.
  std::string id = "corvane";
  // Icon name looked up in the icon theme, or in icon_theme_path when set.
  // When no theme folder is given and the theme lacks the icon, the generic
  // application icon is shown instead.
  std::string icon_name = "corvane";
  std::string icon_theme_path;
  // The basename of the program's desktop entry, passed with notices so the
  // notification server can show them under the program's name and icon.
  std::string desktop_entry = "corvane";
  // Starts one action as a new task. Empty: a new detached thread per action.
  std::function<void(std::function<void()>)> start_task;
};

class SystemTray {
 public:
  explicit SystemTray(SystemTrayOptions options = {});
  // Stops the tray; the indicator is released on the GTK thread later.
  ~SystemTray();
  SystemTray(const SystemTray&) = delete;
  SystemTray& operator=(const SystemTray&) = delete;

  // Keeps the six actions and creates the indicator on the GTK thread. Only
  // the first call counts, and none after Stop.
  void Start(TrayCallbacks callbacks);
  // Removes the icon (the indicator goes passive and leaves the bus) and
  // ends the tray for the rest of the process. Returns at once.
  void Stop();

  // The language setting as given ("system", "zh-CN", "ja", "en", ...),
  // resolved anew whenever texts are made.
  void SetLanguage(std::string setting);
  // The unread count shown in the title; 0 or less shows the idle text.
  void UpdateUnread(int64_t count);
  // A staged update's version (trimmed); the menu then offers the restart
  // item first and no check item.
  void SetUpdateReady(std::string version);
  // Sends a notice with this title and text (cut to 63 and 255 UTF-16
  // units) while the tray runs; does nothing otherwise. Clicking it does
  // nothing.
  void ShowNotification(std::string title, std::string text);

  // Whether the icon can be seen: see Availability above.
  bool Available() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvane::platform
