// Corvane, the desktop program: makes sure only one copy runs for this user,
// creates the one App, reads the start flags and runs the window shell with
// the page carried inside the program, App bound to the page and App's three
// hooks (platform/desktop.h). Everything after that happens in the hooks and
// in the page's calls.
//
//   corvane [--minimized | --hidden]   (either flag in any case starts the
//                                       window hidden; other arguments are
//                                       ignored)
//
// Exit status 0 after a quit (and for a second launch that handed itself to
// the running copy), 1 with a dated line on standard error when the shell
// cannot run.
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "mcp/tool_schemas.h"
#include "platform/desktop.h"
#include "platform/single_instance.h"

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
  // A log line to a closed standard error, or a write to a peer that has
  // gone, is an error where it happens, never the end of the program.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> command_line(argv, argv + argc);

  // A second copy hands its launch to the running one (which comes to the
  // front) and ends without creating a window or an App.
  auto instance = platform::SingleInstance::Acquire(platform::kSingleInstanceId);
  if (!instance) {
    LogLine("single instance: " + instance.error().Text());
    return 1;
  }
  if ((*instance)->role() == platform::SingleInstance::Role::kSecond) {
    const std::vector<std::string> args(command_line.begin() + (argc > 0 ? 1 : 0), command_line.end());
    Status handed = (*instance)->Notify(platform::SecondLaunch{args, WorkingFolder()});
    if (!handed) {
      LogLine("single instance: " + handed.error().Text());
      return 1;
    }
    return 0;
  }

  // The App, the start flags and the window's options.
  platform::DesktopOptions options;
  options.command_line = command_line;
  options.mcp_tool_count = int(mcp::MCPToolSchemas().size());
  options.log = LogLine;
  platform::SingleInstance* lock = instance->get();
  options.after_startup = [lock](const std::shared_ptr<app::App>& app) {
    // Later launches bring the window to the front from now on (until then
    // they retry: the window is still being made).
    Status listening = lock->Listen([app](platform::SecondLaunch) { app->BringToFront(); });
    if (!listening) LogLine("single instance: " + listening.error().Text());
  };
  platform::Desktop desktop = platform::MakeDesktop(std::move(options));

  // The shell runs until the window has closed for good.
  Status ran = desktop.shell->Run();
  instance->reset();
  if (!ran) {
    LogLine(ran.error().Text());
    return 1;
  }
  return 0;
}
