// Helpers for tests on the private X display (run_with_display.sh): waiting
// on a condition with a deadline, screenshots of the whole screen, and what
// the X server and window manager say about a window.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk_thread.h"
#include "platform/on_gtk.h"

// Last: Xlib's macros (Status, None, ...) would rewrite later declarations.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#undef Status
#undef None

namespace corvane::platform::testing {

using corvane::testing::OnGtk;

// Polls cond every 20 ms until it holds or the deadline passes.
inline bool WaitUntil(const std::function<bool()>& cond,
                      std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Where screenshots go: $CORVANE_SCREENSHOT_DIR, else build/screenshots.
inline std::string ScreenshotDir() {
  const char* env = std::getenv("CORVANE_SCREENSHOT_DIR");
  std::string dir = env != nullptr && *env != '\0' ? env : CORVANE_SCREENSHOT_DIR;
  std::filesystem::create_directories(dir);
  return dir;
}

// Saves the whole screen as <dir>/<name>.png; GDK must be initialised and
// this must run on the thread that uses it. Answers the path, empty on failure.
inline std::string SaveScreenshotHere(const std::string& name) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (shot == nullptr) return "";
  const std::string path = ScreenshotDir() + "/" + name + ".png";
  const bool ok = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
  return ok ? path : "";
}

// What the X server knows about the top-level windows whose title is
// exactly `title`, through a connection of its own.
struct XWindowInfo {
  Window id = 0;
  bool mapped = false;
  int x = 0, y = 0, width = 0, height = 0;  // on the root window
  int min_width = 0, min_height = 0;        // WM_NORMAL_HINTS
  bool active = false;                      // _NET_ACTIVE_WINDOW
  bool above = false;                       // _NET_WM_STATE_ABOVE
};

class XQuery {
 public:
  XQuery() : display_(XOpenDisplay(nullptr)) {}
  ~XQuery() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  XQuery(const XQuery&) = delete;
  XQuery& operator=(const XQuery&) = delete;
  bool ok() const { return display_ != nullptr; }
  Display* display() const { return display_; }

  // The walk runs with the server grabbed: the window manager reparents a
  // window it stops managing (one being hidden) back to the root, and a
  // walk that read the root's children before that and the frame's after
  // would see no window at all.
  std::vector<XWindowInfo> WindowsTitled(const std::string& title) {
    std::vector<XWindowInfo> out;
    if (display_ == nullptr) return out;
    XGrabServer(display_);
    Window root = DefaultRootWindow(display_);
    const Window active = ActiveWindow();
    Collect(root, root, title, active, out);
    XUngrabServer(display_);
    XFlush(display_);
    return out;
  }

  // The one window titled `title`; nullopt while there is none or several.
  std::optional<XWindowInfo> OnlyWindowTitled(const std::string& title) {
    auto all = WindowsTitled(title);
    if (all.size() != 1) return std::nullopt;
    return all.front();
  }

 private:
  Window ActiveWindow() {
    Atom prop = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    Window w = 0;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), prop, 0, 1, False, XA_WINDOW, &type, &format, &n,
                           &after, &data) == Success &&
        data != nullptr && n == 1) {
      w = *reinterpret_cast<Window*>(data);
    }
    if (data != nullptr) XFree(data);
    return w;
  }

  bool HasState(Window w, const char* state) {
    Atom prop = XInternAtom(display_, "_NET_WM_STATE", False);
    Atom want = XInternAtom(display_, state, False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display_, w, prop, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) == Success &&
        data != nullptr) {
      auto* atoms = reinterpret_cast<Atom*>(data);
      for (unsigned long i = 0; i < n; ++i) found = found || atoms[i] == want;
    }
    if (data != nullptr) XFree(data);
    return found;
  }

  std::optional<std::string> Title(Window w) {
    Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom prop = XInternAtom(display_, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::optional<std::string> out;
    if (XGetWindowProperty(display_, w, prop, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success &&
        data != nullptr && type == utf8) {
      out = std::string(reinterpret_cast<char*>(data), n);
    }
    if (data != nullptr) XFree(data);
    return out;
  }

  void Collect(Window root, Window w, const std::string& title, Window active, std::vector<XWindowInfo>& out) {
    Window r, parent;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display_, w, &r, &parent, &children, &n)) return;
    for (unsigned int i = 0; i < n; ++i) {
      const Window c = children[i];
      if (Title(c) == title) {
        XWindowInfo info;
        info.id = c;
        XWindowAttributes a;
        if (XGetWindowAttributes(display_, c, &a)) {
          info.mapped = a.map_state == IsViewable;
          Window child;
          XTranslateCoordinates(display_, c, root, 0, 0, &info.x, &info.y, &child);
          info.width = a.width;
          info.height = a.height;
        }
        XSizeHints hints;
        long supplied = 0;
        if (XGetWMNormalHints(display_, c, &hints, &supplied) && (hints.flags & PMinSize)) {
          info.min_width = hints.min_width;
          info.min_height = hints.min_height;
        }
        info.active = c == active;
        info.above = HasState(c, "_NET_WM_STATE_ABOVE");
        out.push_back(info);
      } else {
        Collect(root, c, title, active, out);
      }
    }
    if (children != nullptr) XFree(children);
  }

  Display* display_;
};

}  // namespace corvane::platform::testing
