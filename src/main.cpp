// Corvane, the desktop program: reads the start flags, makes sure only one
// copy runs for this user, creates the one App and runs the window shell
// with the page carried inside the program, App bound to the page and App's
// three hooks. Everything after that happens in the hooks and in the page's
// calls.
//
//   corvane [--minimized | --hidden]   (either flag in any case starts the
//                                       window hidden; other arguments are
//                                       ignored)
//
// Exit status 0 after a quit (and for a second launch that handed itself to
// the running copy), 1 with a dated line on standard error when the shell
// cannot run.
#include <unistd.h>

#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/dispatcher.h"
#include "app/operations.h"
#include "mcp/tool_schemas.h"
#include "os/open_url.h"
#include "os/user_folders.h"
#include "platform/app_ports.h"
#include "platform/embedded_files.h"
#include "platform/single_instance.h"
#include "platform/window_shell.h"

namespace {

using namespace corvane;

// One line of the program's log on standard error, the local date and time
// in front ("2026/01/02 15:04:05 text").
void LogLine(const std::string& text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::cerr << stamp << ' ' << text << std::endl;
}

std::string WorkingFolder() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> command_line(argv, argv + argc);
  const std::vector<std::string> args(command_line.begin() + (argc > 0 ? 1 : 0), command_line.end());

  // A second copy hands its launch to the running one (which comes to the
  // front) and ends without creating a window or an App.
  auto instance = platform::SingleInstance::Acquire(platform::kSingleInstanceId);
  if (!instance) {
    LogLine("single instance: " + instance.error().Text());
    return 1;
  }
  if ((*instance)->role() == platform::SingleInstance::Role::kSecond) {
    Status handed = (*instance)->Notify(platform::SecondLaunch{args, WorkingFolder()});
    if (!handed) {
      LogLine("single instance: " + handed.error().Text());
      return 1;
    }
    return 0;
  }

  // 1. The App, its ports over the window shell bound below.
  auto shell_ports = std::make_shared<platform::ShellPorts>();
  app::AppOptions app_options;
  app_options.ports.window = shell_ports;
  app_options.ports.events = shell_ports;
  app_options.ports.dialogs = shell_ports;
  const std::string runtime = platform::SingleInstance::RuntimeDir().value_or("");
  platform::SystemTrayOptions tray_options;
  // The tray host looks the icon up by name; the program's own icons are
  // written where it can find them.
  if (!runtime.empty() && platform::WriteIconTheme(runtime + "/corvane-icons")) {
    tray_options.icon_theme_path = runtime + "/corvane-icons";
  }
  app_options.ports.tray = std::make_shared<platform::TrayPortAdapter>(tray_options);
  app_options.ports.autostart = std::make_shared<platform::AutoStartPortAdapter>();
  app_options.mcp_tool_count = int(mcp::MCPToolSchemas().size());
  app_options.log = LogLine;
  auto application = app::App::Create(std::move(app_options));
  auto dispatcher = std::make_shared<app::Dispatcher>(application);

  // 2 and 3. The start flags and the window's options.
  platform::ShellOptions options;
  options.window.start_hidden = platform::StartHidden(command_line);
  for (const auto& op : app::Operations()) options.operations.emplace_back(op.name);
  options.dispatch = [dispatcher](std::string_view op, std::string_view args_json) {
    return dispatcher->Call(op, args_json);
  };
  platform::SingleInstance* lock = instance->get();
  options.startup = [application, lock, args](const Context& shell) {
    application->Startup(app::ShellContext{shell, args});
    // Later launches bring the window to the front from now on (they retry
    // while the window is still being made).
    Status listening = lock->Listen([application](platform::SecondLaunch) { application->BringToFront(); });
    if (!listening) LogLine("single instance: " + listening.error().Text());
  };
  options.before_close = [application] { return application->BeforeClose(); };
  options.shutdown = [application] { application->Shutdown(); };
  // The page's local storage and caches, apart from the mail data directory
  // (which the user may move).
  if (const std::string data = os::AppDataDir(); !data.empty()) options.web_data_dir = data + "/corvane-webview";
  if (const std::string cache = os::UserCacheDir(); !cache.empty()) options.web_cache_dir = cache + "/corvane/webview";
  options.developer_tools = !os::GetEnv("CORVANE_DEVTOOLS").empty();
  options.open_external = [](const std::string& url) {
    if (Status opened = os::OpenSystemURL(url); !opened) LogLine("open link: " + opened.error().Text());
  };

  // 4. The shell runs until the window has closed for good.
  auto shell = std::make_shared<platform::WindowShell>(std::move(options));
  shell_ports->Bind(shell);
  Status ran = shell->Run();
  instance->reset();

  // 5.
  if (!ran) {
    LogLine(ran.error().Text());
    return 1;
  }
  return 0;
}
