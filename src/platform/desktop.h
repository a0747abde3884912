// The desktop program put together: the one App with its ports over the
// window shell, the tray icon and the autostart entry, and the window shell
// with the page bound to App and App's three hooks. The entry (src/main.cpp)
// runs it after its single-instance check; the desktop benchmark runs it
// over data directories of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/window_shell.h"

namespace corvane::platform {

struct DesktopOptions {
  // The whole command line, the program's name first.
  std::vector<std::string> command_line;
  // The number of tools corvane-mcp offers (GetMCPInfo).
  int mcp_tool_count = 0;
  // One line of the program's log; standard error when unset.
  std::function<void(const std::string& line)> log;
  // Runs on the GTK thread right after App's start-up hook.
  std::function<void(const std::shared_ptr<app::App>& app)> after_startup;
  // The data directory opened at start; the active one when unset.
  std::function<std::string()> data_dir;
};

struct Desktop {
  std::shared_ptr<app::App> app;
  std::shared_ptr<WindowShell> shell;  // not running yet: Run() it
};

// Creates App with its ports, reads the start flags and fills the window's
// options: title "Corvane", 1360×860, at least 1024×680, frameless, the
// background 245/245/247, hidden for "--minimized" or "--hidden" in any
// case. The page's local storage lives in "$XDG_DATA_HOME/corvane-webview"
// and its caches in "$XDG_CACHE_HOME/corvane/webview"; CORVANE_DEVTOOLS set
// to anything turns on the page's developer tools, CORVANE_GPU_RENDERING set
// to anything draws the page with the graphics card's help.
Desktop MakeDesktop(DesktopOptions options);

}  // namespace corvane::platform
