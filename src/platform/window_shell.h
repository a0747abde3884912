// The desktop program's window: one frameless GTK 3 window holding a
// WebKitGTK 4.1 web view that shows the page carried inside the program,
// the page bridge (bridge_script.h) between that page and the application,
// the window operations the application asks for, and the file dialogs.
//
// Threads. Run() owns the calling thread (the process's main thread) as the
// GTK thread until the window has closed for good. Every other method may be
// called from any thread at any time, before, during and after Run(): a call
// that changes the window posts the change to the GTK thread (run inline when
// already on it) and returns; a call that asks about the window answers from
// state that the window's own events keep up to date, never waiting. Before
// the window exists and after it is gone, changes do nothing and questions
// answer false. The one exception is the dialogs: they block their (worker)
// caller until the user has answered, and refuse to run on the GTK thread.
//
// Page calls. Each call from the page runs on a task of its own (a call may
// block for minutes: a synchronisation has a 180 s limit), with at most
// max_calls_in_flight at once; its reply is handed back on the GTK thread.
// Events to the page are fire and forget and are dropped while no page is
// loaded (before the bridge script has run, and during a reload).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/error.h"

namespace corvane::platform {

struct WindowOptions {
  std::string title = "Corvane";
  int width = 1360;
  int height = 860;
  int min_width = 1024;
  int min_height = 680;
  // No system title bar: the page draws its own caption and drag region.
  bool frameless = true;
  // The window is not shown until Show() (a start flag, see StartHidden()).
  bool start_hidden = false;
  // Shown until the page paints; opaque.
  uint8_t background_red = 245;
  uint8_t background_green = 245;
  uint8_t background_blue = 247;
};

struct ShellOptions {
  WindowOptions window;
  // The bound operations, one property each on the page's bridge object.
  std::vector<std::string> operations;
  // Answers one page call: the operation's name and the JSON text of its
  // argument array in, the result's JSON text or the error out. Runs on a
  // worker task; must be safe to run beside itself.
  std::function<Result<std::string>(std::string_view operation, std::string_view args_json)> dispatch;
  // The hooks. startup runs on the GTK thread once the window exists, while
  // the page loads and before any page call is answered, with a context
  // that ends when the shell does.
  // before_close runs on every close request; true keeps the window open.
  // shutdown runs once after the window has closed for good.
  std::function<void(const Context& shell)> startup;
  std::function<bool()> before_close;
  std::function<void()> shutdown;
  // Where the web view keeps the page's local storage and its caches.
  std::string web_data_dir;
  std::string web_cache_dir;
  // The page's developer tools (and console output on standard output).
  bool developer_tools = false;
  // Draws the page with the graphics card's help (WebKit's accelerated
  // compositing). Off, the page is drawn on the processor: it has no 3D or
  // video for the card, and the compositor's GL contexts (a software
  // rasteriser where there is no usable card) held some 130 MB of the web
  // process in the desktop benchmark and slowed its first paint.
  bool gpu_rendering = false;
  // Hands a clicked http, https or mailto link to the desktop.
  std::function<void(const std::string& url)> open_external;
  // The first page; tests may start elsewhere inside the page.
  std::string start_uri;
  size_t max_calls_in_flight = 256;
  // How long the end of Run() waits for page calls still running.
  std::chrono::milliseconds call_stop_bound{10000};
};

// A save dialog: title, the file name offered, and name filters.
struct SaveDialogRequest {
  std::string title;
  std::string suggested_name;
  struct Filter {
    std::string display_name;  // "Email Message (*.eml)"
    std::string pattern;       // "*.eml"
  };
  std::vector<Filter> filters;
};

class WindowShell {
 public:
  explicit WindowShell(ShellOptions options);
  // Run() must have returned (or never been called).
  ~WindowShell();
  WindowShell(const WindowShell&) = delete;
  WindowShell& operator=(const WindowShell&) = delete;

  // Opens the display, builds the window, starts loading the page, runs the
  // startup hook and runs the GTK loop until the window has closed for good; then
  // runs the shutdown hook and waits (bounded) for page calls still running.
  // Errors: "cannot open the display" (no X or Wayland display), "window
  // shell already ran". Only one Run() per object.
  Status Run();

  // Window operations.
  void Show();  // shows and raises the window and gives it the focus
  void Hide();
  void Minimise();
  void Unminimise();
  bool IsMinimised() const;
  // Answers the state the window is asked to take (it arrives later).
  bool ToggleMaximise();
  bool IsMaximised() const;
  bool IsVisible() const;
  void SetAlwaysOnTop(bool on);
  // Asks the window to close for good: the before-close hook runs first and
  // may keep it open.
  void Quit();

  // An event to the page: name and the JSON text of its one argument.
  void Emit(std::string_view event, std::string payload_json);

  // Dialogs: the chosen path, or the empty text when the user cancelled. Not
  // on the GTK thread; an error when no window is running.
  Result<std::string> SaveFile(const SaveDialogRequest& request);
  Result<std::string> ChooseFolder(const std::string& title);

  // Runs body as the body of an async function in the page's top frame and
  // answers the JSON text of what it returns (promises awaited; undefined
  // reads as null); a thrown error, or no page within the timeout, is an
  // error. Not on the GTK thread. Tests and the benchmark read the page
  // through it.
  Result<std::string> EvaluateScript(const std::string& body,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// True when any argument after the program name is "--minimized" or
// "--hidden", ignoring case; all other arguments are ignored.
bool StartHidden(const std::vector<std::string>& args);

}  // namespace corvane::platform
