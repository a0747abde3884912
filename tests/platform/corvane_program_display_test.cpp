// The desktop program itself (build/corvane) on a private X display with
// openbox and a private session bus (run_with_display.sh), over folders of
// its own: started with "--MINIMIZED" it stays hidden, a second launch hands
// itself to the running copy and ends with status 0 while the window comes
// to the front at its size limits and the page paints, closing the window
// (no tray here) ends the program with status 0, and so does SIGTERM;
// without a display it ends with status 1 and a dated log line. Screenshots
// go to build/screenshots.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "platform/single_instance.h"
#include "support/aiosmtpd_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
// Last: it brings Xlib.
#include "platform/display_helpers.h"

namespace corvane::platform {
namespace {

using corvane::testing::ChildProcess;
using corvane::testing::ReadFile;
using corvane::testing::RunProcess;
using corvane::testing::ScopedEnv;
using corvane::testing::TempDir;
using testing::WaitUntil;
using testing::XQuery;
using testing::XWindowInfo;
using namespace std::chrono_literals;

std::optional<XWindowInfo> MappedWindow(XQuery& x) {
  for (const auto& w : x.WindowsTitled("Corvane")) {
    if (w.mapped) return w;
  }
  return std::nullopt;
}

// Whether the window shows more than its background colour: the page has
// painted.
bool Painted(XQuery& x, const XWindowInfo& w) {
  XImage* image = XGetImage(x.display(), w.id, 0, 0, w.width, w.height, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  bool varied = false;
  const unsigned long first = XGetPixel(image, 0, 0);
  for (int y = 0; y < w.height && !varied; y += 4) {
    for (int px = 0; px < w.width && !varied; px += 4) varied = XGetPixel(image, px, y) != first;
  }
  XDestroyImage(image);
  return varied;
}

// Asks the window manager to close the window, as its close button does.
void AskToClose(XQuery& x, Window w) {
  Display* d = x.display();
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = 2;  // from a pager or taskbar: the user's own request
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(d);
}

class CorvaneProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "run");
    ::chmod((dir_ / "run").c_str(), 0700);
    env_.ClearUserFolders()
        .Set("HOME", (dir_ / "home").string())
        .Set("XDG_CONFIG_HOME", (dir_ / "config").string())
        .Set("XDG_DATA_HOME", (dir_ / "share").string())
        .Set("XDG_CACHE_HOME", (dir_ / "cache").string())
        .Set("XDG_RUNTIME_DIR", (dir_ / "run").string())
        .Set("CORVANE_STORAGE_DIR", (dir_ / "data").string())
        // The update check looks for its feed a few seconds after the start:
        // a proxy on a closed loopback port keeps it off the network.
        .Set("https_proxy", "http://127.0.0.1:9")
        .Set("HTTPS_PROXY", "http://127.0.0.1:9");
  }

  std::string SocketPath() const { return (dir_ / "run" / (std::string(kSingleInstanceId) + ".sock")).string(); }
  std::string StderrPath() const { return (dir_ / "stderr.txt").string(); }

  TempDir dir_;
  ScopedEnv env_;
};

TEST_F(CorvaneProgramTest, StartsHiddenASecondLaunchBringsItToTheFrontAndClosingQuits) {
  ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "no display";
  XQuery x;
  ASSERT_TRUE(x.ok());

  ChildProcess first;
  ASSERT_TRUE(first.Start({CORVANE_PROGRAM, "--MINIMIZED"}, StderrPath()));
  // The socket is bound once App has started (the start-up hook listens
  // after App's own start-up).
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(SocketPath()); }, 60s)) << ReadFile(StderrPath());
  EXPECT_FALSE(WaitUntil([&] { return MappedWindow(x).has_value(); }, 1500ms)) << "a hidden start showed the window";
  // The tray host finds the program's icon by name in the runtime folder.
  EXPECT_TRUE(ReadFile(dir_ / "run/corvane-icons/hicolor/256x256/apps/corvane.png").starts_with("\x89PNG\r\n"));

  // A second launch, even with a start flag, brings the running window to
  // the front and ends at once.
  auto second = RunProcess({CORVANE_PROGRAM, "--hidden"}, 60s);
  EXPECT_EQ(second.exit_code, 0) << second.err << "\nthe first copy's log:\n" << ReadFile(StderrPath());
  std::optional<XWindowInfo> w;
  ASSERT_TRUE(WaitUntil(
      [&] {
        w = MappedWindow(x);
        return w && w->active;
      },
      30s))
      << "the window did not come to the front";
  EXPECT_EQ(x.WindowsTitled("Corvane").size(), 1u) << "a second window";
  EXPECT_EQ(w->min_width, 1024);
  EXPECT_EQ(w->min_height, 680);
  EXPECT_EQ(w->width, 1360);
  EXPECT_EQ(w->height, 860);

  // The page (the demo workspace) paints.
  EXPECT_TRUE(WaitUntil([&] { return Painted(x, *w); }, 30s)) << "the page never painted";
  EXPECT_FALSE(testing::SaveScreenshotHere("corvane-program").empty());

  // No tray host on this bus: closing the window quits the program.
  AskToClose(x, w->id);
  EXPECT_EQ(first.Wait(60s), 0) << ReadFile(StderrPath());
  EXPECT_FALSE(std::filesystem::exists(SocketPath()));
}

TEST_F(CorvaneProgramTest, TheSessionsTerminationSignalIsAQuit) {
  ChildProcess program;
  ASSERT_TRUE(program.Start({CORVANE_PROGRAM}, StderrPath()));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(SocketPath()); }, 60s)) << ReadFile(StderrPath());
  ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  // Ended through the shut-down hook: status 0, its single-instance socket
  // removed.
  EXPECT_EQ(program.Wait(60s), 0) << ReadFile(StderrPath());
  EXPECT_FALSE(std::filesystem::exists(SocketPath()));
}

TEST_F(CorvaneProgramTest, WithoutADisplayEndsWithStatusOneAndADatedLine) {
  env_.Unset("DISPLAY").Unset("WAYLAND_DISPLAY");
  auto run = RunProcess({CORVANE_PROGRAM}, 60s);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(std::regex_search(run.err, std::regex(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d cannot open the display)")))
      << run.err;
}

}  // namespace
}  // namespace corvane::platform
