// Everything the application takes from the operating system and the desktop
// shell, as small interfaces. The desktop shell (src/platform) implements
// them over GTK, WebKitGTK, the tray and the autostart entry; the page test
// bridge and the tests implement them with recording fakes. App holds each
// port by shared ownership and calls it from any thread.
//
// Threads. Bound operations run on the shell's worker tasks, engine events
// arrive on the engine's tasks, the hooks run on the shell's own thread. No
// port call here may wait on the window's thread: a method that changes the
// window posts the change and returns; a method that asks about the window
// answers from state the shell keeps up to date (its window-state events).
// The one exception is DialogPort, whose calls block their (worker) caller
// until the user has answered; they are never made on the window's thread.
//
// App never calls a port while one of its own locks is held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/tray_actions.h"
#include "common/context.h"
#include "common/error.h"
#include "common/time.h"
#include "models/page_records.h"
#include "services/updater/stage_update.h"

namespace corvane::app {

// The one window. Calls that change it return at once.
class WindowPort {
 public:
  virtual ~WindowPort() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Minimise() = 0;
  virtual void Unminimise() = 0;
  // The last state the shell saw; never waits for the window's thread.
  virtual bool IsMinimised() = 0;
  // Asks for the other of maximised and normal; answers whether the window
  // is maximised after the change (the state arrives a moment later).
  virtual bool ToggleMaximise() = 0;
  virtual bool IsMaximised() = 0;
  virtual void SetAlwaysOnTop(bool on) = 0;
  // Ends the window for good: the shell then runs the before-close hook
  // (which lets it close once App has marked the quit) and the shut-down
  // hook, on its own thread. Returns at once.
  virtual void Quit() = 0;
};

// Events to the page: the event's name and the JSON text of its one
// argument. Fire and forget: never blocks, and an event sent while no page
// is loaded (before the first load, during a reload) is dropped.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Emit(std::string_view event, std::string payload_json) = 0;
};

// The shell's file dialogs. Each blocks until the user has answered; an
// empty text means the user cancelled. An error is a dialog that could not
// be shown.
struct FileFilter {
  std::string display_name;  // "Email Message (*.eml)"
  std::string pattern;       // "*.eml"
  bool operator==(const FileFilter&) const = default;
};
struct SaveFileRequest {
  std::string title;
  std::string suggested_name;
  std::vector<FileFilter> filters;
  bool operator==(const SaveFileRequest&) const = default;
};
class DialogPort {
 public:
  virtual ~DialogPort() = default;
  virtual Result<std::string> SaveFile(const SaveFileRequest& request) = 0;
  virtual Result<std::string> ChooseFolder(const std::string& title) = 0;
};

// The tray icon: its tooltip with the unread count, its menu, its notices.
// Values set before Start or while it cannot be seen are kept.
class TrayPort {
 public:
  virtual ~TrayPort() = default;
  // Only the first call counts.
  virtual void Start(TrayActions actions) = 0;
  // Removes the icon for the rest of the process; returns at once.
  virtual void Stop() = 0;
  // The language setting as the user chose it ("system", "zh-Hans", ...).
  virtual void SetLanguage(const std::string& setting) = 0;
  virtual void UpdateUnread(int64_t count) = 0;
  // A staged update's version: the menu offers the restart item first.
  virtual void SetUpdateReady(const std::string& version) = 0;
  // A notice while the tray runs; nothing otherwise.
  virtual void ShowNotification(const std::string& title, const std::string& text) = 0;
  // The new-mail notice: titled "Corvane (<count>)", its text the account's
  // name (its address when the name is empty) and the latest subject joined
  // by " · ".
  virtual void ShowNewMail(int64_t count, const std::string& account_name, const std::string& account_email,
                           const std::string& latest_subject) = 0;
  // Whether the icon can be seen (a tray host runs). Without one a window
  // hidden to the tray could not be brought back, so closing quits.
  virtual bool Available() = 0;
};

// Start at login.
class AutoStartPort {
 public:
  virtual ~AutoStartPort() = default;
  // Whether the program starts at login; false on any failure.
  virtual bool Get() = 0;
  virtual Status Set(bool on) = 0;
};

// Handing things to the desktop's own programs; neither waits for them.
class LauncherPort {
 public:
  virtual ~LauncherPort() = default;
  // A web address or mailto: link, already checked by App.
  virtual Status OpenURL(const std::string& url) = 0;
  // An absolute folder path, shown in the file manager.
  virtual Status OpenFolder(const std::string& path) = 0;
};

// The self-updater (services/updater), so that tests need no update host.
using services::StagedUpdate;
class UpdaterPort {
 public:
  virtual ~UpdaterPort() = default;
  // Reads the release feed and compares it with the running version.
  virtual Result<models::UpdateCheckResult> Check(const Context& ctx) = 0;
  // Downloads, verifies and unpacks a release, reporting progress.
  virtual Result<StagedUpdate> Stage(const Context& ctx, const models::UpdateRelease& release,
                                     const std::function<void(const models::UpdateProgress&)>& on_progress) = 0;
  // Starts replacing the program with a staged update; the caller quits.
  virtual Status Apply(const StagedUpdate& staged) = 0;
  // Downloads an installer (its hash checked) and starts it; its path.
  virtual Result<std::string> DownloadAndLaunchInstaller(const Context& ctx, const std::string& url,
                                                         const std::string& sha256) = 0;
  virtual Status ValidateURL(const std::string& url) = 0;
};

// The wall clock that decisions by time read.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Time Now() = 0;
};

// The ports App is built with. Any left empty gets a stand-in: no window,
// events and notices dropped, dialogs answering that none is available,
// autostart off; the desktop's own URL opener, the real self-updater and
// the system clock.
struct AppPorts {
  std::shared_ptr<WindowPort> window;
  std::shared_ptr<EventSink> events;
  std::shared_ptr<DialogPort> dialogs;
  std::shared_ptr<TrayPort> tray;
  std::shared_ptr<AutoStartPort> autostart;
  std::shared_ptr<LauncherPort> launcher;
  std::shared_ptr<UpdaterPort> updater;
  std::shared_ptr<Clock> clock;
};

// Fills the empty ports with the stand-ins described above.
AppPorts WithStandIns(AppPorts ports);

}  // namespace corvane::app
