#include "platform/desktop.h"

#include <glib-unix.h>

#include <csignal>
#include <iostream>

#include "app/dispatcher.h"
#include "app/operations.h"
#include "os/open_url.h"
#include "os/user_folders.h"
#include "platform/app_ports.h"
#include "platform/embedded_files.h"
#include "platform/single_instance.h"

namespace corvane::platform {

Desktop MakeDesktop(DesktopOptions options) {
  auto log = options.log ? options.log : [](const std::string& line) { std::cerr << line << std::endl; };

  // The App, its window, event and dialog ports over the shell bound below.
  auto shell_ports = std::make_shared<ShellPorts>();
  app::AppOptions app_options;
  app_options.ports.window = shell_ports;
  app_options.ports.events = shell_ports;
  app_options.ports.dialogs = shell_ports;
  SystemTrayOptions tray_options;
  // The tray host looks the icon up by name: the program's own icons are
  // written where it finds them.
  if (auto runtime = SingleInstance::RuntimeDir(); runtime && WriteIconTheme(*runtime + "/corvane-icons")) {
    tray_options.icon_theme_path = *runtime + "/corvane-icons";
  }
  app_options.ports.tray = std::make_shared<TrayPortAdapter>(tray_options);
  app_options.ports.autostart = std::make_shared<AutoStartPortAdapter>();
  app_options.mcp_tool_count = options.mcp_tool_count;
  app_options.log = log;
  app_options.data_dir = options.data_dir;
  auto application = app::App::Create(std::move(app_options));
  auto dispatcher = std::make_shared<app::Dispatcher>(application);

  // The start flags and the window's options (its defaults are the
  // program's size limits and background).
  ShellOptions shell;
  shell.window.start_hidden = StartHidden(options.command_line);
  for (const auto& op : app::Operations()) shell.operations.emplace_back(op.name);
  shell.dispatch = [dispatcher](std::string_view op, std::string_view args_json) {
    return dispatcher->Call(op, args_json);
  };
  const std::vector<std::string> args(options.command_line.begin() + (options.command_line.empty() ? 0 : 1),
                                      options.command_line.end());
  shell.startup = [application, args, after = options.after_startup](const Context& ctx) {
    application->Startup(app::ShellContext{ctx, args});
    // The session ends the program with SIGTERM (at log-out), a terminal
    // with SIGINT or SIGHUP: each is a quit, so the shut-down hook still runs
    // (a waiting server change is sent, the store closed). The sources stay
    // for the process; after the loop nothing dispatches them.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      g_unix_signal_add(
          sig,
          [](gpointer app) -> gboolean {
            static_cast<app::App*>(app)->QuitApplication();
            return G_SOURCE_CONTINUE;
          },
          application.get());
    }
    if (after) after(application);
  };
  shell.before_close = [application] { return application->BeforeClose(); };
  shell.shutdown = [application] { application->Shutdown(); };
  // Apart from the mail data directory, which the user may move.
  if (const std::string data = os::AppDataDir(); !data.empty()) shell.web_data_dir = data + "/corvane-webview";
  if (const std::string cache = os::UserCacheDir(); !cache.empty()) shell.web_cache_dir = cache + "/corvane/webview";
  shell.developer_tools = !os::GetEnv("CORVANE_DEVTOOLS").empty();
  shell.gpu_rendering = !os::GetEnv("CORVANE_GPU_RENDERING").empty();
  shell.open_external = [log](const std::string& url) {
    if (Status opened = os::OpenSystemURL(url); !opened) log("open link: " + opened.error().Text());
  };

  auto window = std::make_shared<WindowShell>(std::move(shell));
  shell_ports->Bind(window);
  return Desktop{std::move(application), std::move(window)};
}

}  // namespace corvane::platform
