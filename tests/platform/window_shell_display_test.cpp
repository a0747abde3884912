// The real window on a private X display with openbox and a private session
// bus (run_with_display.sh): the embedded page loads through the custom
// scheme, calls cross the bridge and events come back, navigation stays in
// the page, the window keeps its minimum size, moves by its drag region,
// starts hidden, and its dialogs answer. Each case runs the shell on the
// main thread and drives it from a second thread, as the program's workers
// do. Screenshots go to build/screenshots (or $CORVANE_SCREENSHOT_DIR).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/window_shell.h"
#include "support/temp_dir.h"
// Last: it brings Xlib.
#include "platform/display_helpers.h"

namespace corvane::platform {
namespace {

using testing::OnGtk;
using testing::WaitUntil;
using testing::XQuery;

class Recorded {
 public:
  void Add(std::string s) {
    std::lock_guard lock(mu_);
    items_.push_back(std::move(s));
  }
  std::vector<std::string> Items() {
    std::lock_guard lock(mu_);
    return items_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> items_;
};

class WindowShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("LANG", "ja_JP.UTF-8", 1);
    ::setenv("LANGUAGE", "ja:en_GB", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    options_.operations = {"Echo", "Fail", "Slow", "Release"};
    options_.web_data_dir = (dir_ / "data").string();
    options_.web_cache_dir = (dir_ / "cache").string();
    options_.dispatch = [this](std::string_view op, std::string_view args) -> Result<std::string> {
      calls_.Add(std::string(op) + std::string(args));
      call_threads_on_gtk_ = call_threads_on_gtk_ || OnGtkThread();
      if (op == "Echo") return std::string(args);
      if (op == "Fail") return Fail("同步失败: connection refused");
      if (op == "Slow") {
        std::unique_lock lock(slow_mu_);
        slow_cv_.wait_for(lock, std::chrono::seconds(20), [this] { return slow_released_; });
        return std::string("\"slow done\"");
      }
      if (op == "Release") {
        std::lock_guard lock(slow_mu_);
        slow_released_ = true;
        slow_cv_.notify_all();
        return std::string("null");
      }
      return Fail("operation not bound: " + std::string(op));
    };
    options_.open_external = [this](const std::string& url) { opened_.Add(url); };
  }

  // Runs the shell on this (the main) thread; driver runs beside it and the
  // window is closed when it returns. What the driver throws (OnGtk does on
  // a missed deadline) fails the test there and closes the window too.
  void RunWith(const std::function<void(WindowShell&)>& driver) {
    WindowShell shell(options_);
    std::atomic<bool> done{false};
    std::thread t([&] {
      try {
        driver(shell);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "the driver threw: " << e.what();
      } catch (...) {
        ADD_FAILURE() << "the driver threw";
      }
      while (!done) {
        shell.Quit();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    Status st = shell.Run();
    done = true;
    t.join();
    EXPECT_TRUE(st.has_value()) << st.error().Text();
  }

  // Waits until the bridge is in the page. The first web process of a
  // sanitizer build on a busy machine takes a while to start.
  static bool WaitForBridge(WindowShell& shell) {
    return WaitUntil(
        [&] {
          auto r = shell.EvaluateScript("return typeof window.corvane === 'object';", std::chrono::seconds(2));
          return r && *r == "true";
        },
        std::chrono::seconds(90));
  }

  static std::string Eval(WindowShell& shell, const std::string& body) {
    auto r = shell.EvaluateScript(body);
    return r ? *r : "ERROR " + r.error().Text();
  }

  corvane::testing::TempDir dir_;
  ShellOptions options_;
  Recorded calls_;
  Recorded opened_;
  std::atomic<bool> call_threads_on_gtk_{false};
  std::mutex slow_mu_;
  std::condition_variable slow_cv_;
  bool slow_released_ = false;
};

TEST_F(WindowShellTest, PageLoadsFromTheProgramAndCallsCrossTheBridge) {
  std::vector<std::string> hooks;
  options_.startup = [&](const Context&) { hooks.push_back(OnGtkThread() ? "startup on gtk" : "startup elsewhere"); };
  options_.shutdown = [&] { hooks.push_back("shutdown"); };
  RunWith([&](WindowShell& shell) {
    ASSERT_TRUE(WaitForBridge(shell));
    // The real page from the program, under its own origin and policy.
    EXPECT_EQ(Eval(shell, "return location.origin + location.pathname;"), R"("corvane://app/")");
    EXPECT_TRUE(WaitUntil([&] { return Eval(shell, "return !!document.querySelector('.app-initializing');") == "true"; }));
    // Its stylesheet applies (a module script and a stylesheet with the
    // crossorigin attribute under nosniff both need their bare types).
    EXPECT_EQ(Eval(shell, "return [...document.styleSheets].some(s => s.cssRules.length > 0);"), "true");
    // WebKit shows the page the first of the preferred languages only.
    EXPECT_EQ(Eval(shell, "return navigator.languages;"), R"(["ja"])");
    EXPECT_EQ(Eval(shell, "return document.documentElement.lang;"), R"("ja")");
    EXPECT_EQ(Eval(shell, "return window.isSecureContext && typeof localStorage.setItem;"), R"("function")");
    // Inline script is refused by the page's policy.
    EXPECT_EQ(Eval(shell, R"(
      window.__inline = false;
      const s = document.createElement('script');
      s.textContent = 'window.__inline = true';
      document.head.appendChild(s);
      return window.__inline;)"),
              "false");

    EXPECT_EQ(Eval(shell, "return Object.keys(window.corvane.app);"), R"(["Echo","Fail","Slow","Release"])");
    EXPECT_EQ(Eval(shell, R"(return await window.corvane.app.Echo(1, "二", [true, null], {k: "v"});)"),
              R"([1,"二",[true,null],{"k":"v"}])");
    EXPECT_EQ(Eval(shell, R"(
      try { await window.corvane.app.Fail(); return "resolved"; }
      catch (e) { return [e instanceof Error, e.message]; })"),
              R"([true,"同步失败: connection refused"])");
    // An operation the application does not have is not on the object.
    EXPECT_EQ(Eval(shell, "return typeof window.corvane.app.Nope;"), R"("undefined")");

    // A blocking call does not hold up the others: Slow waits until
    // Release, which runs while Slow is still out.
    EXPECT_EQ(Eval(shell, R"(
      const slow = window.corvane.app.Slow();
      await window.corvane.app.Release();
      return await slow;)"),
              R"("slow done")");
    EXPECT_FALSE(call_threads_on_gtk_.load());

    // Events: delivered to every subscriber of the name, payload decoded,
    // until unsubscribed; a malformed payload reaches no one and breaks
    // nothing.
    Eval(shell, R"(
      window.__got = [];
      window.__off = window.corvane.EventsOn("mail:synced", p => window.__got.push(["a", p]));
      window.corvane.EventsOn("mail:synced", p => window.__got.push(["b", p.newCount]));
      window.corvane.EventsOn("mail:sync-status", () => { throw new Error("a failing handler"); });)");
    shell.Emit("mail:sync-status", R"({"accountId":"acc","status":"syncing","error":""})");
    shell.Emit("mail:synced", R"({"accountId":"acc","newCount":2})");
    shell.Emit("mail:synced", "{not json");
    EXPECT_TRUE(WaitUntil([&] { return Eval(shell, "return window.__got.length;") == "2"; }));
    EXPECT_EQ(Eval(shell, "return JSON.stringify(window.__got);"),
              R"("[[\"a\",{\"accountId\":\"acc\",\"newCount\":2}],[\"b\",2]]")");
    Eval(shell, "window.__off();");
    shell.Emit("mail:synced", R"({"accountId":"acc","newCount":3})");
    EXPECT_TRUE(WaitUntil([&] { return Eval(shell, "return window.__got.length;") == "3"; }));
    EXPECT_EQ(Eval(shell, "return window.__got[2];"), R"(["b",3])");

    Eval(shell, "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));");
    OnGtk<bool>([] { return !testing::SaveScreenshotHere("window-start-page").empty(); });
  });
  EXPECT_EQ(hooks, (std::vector<std::string>{"startup on gtk", "shutdown"}));
  auto calls = calls_.Items();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), R"(Echo[1,"二",[true,null],{"k":"v"}])");
}

TEST_F(WindowShellTest, NavigationStaysInsideThePage) {
  RunWith([&](WindowShell& shell) {
    ASSERT_TRUE(WaitForBridge(shell));
    // A script's navigation elsewhere is refused and opens nothing.
    Eval(shell, "location.href = 'https://example.com/away';");
    // Links the user clicks, also into a new window, go to the desktop's
    // handler for web and mail addresses only; a script's pop-up opens
    // nothing.
    Eval(shell, R"JS(
      for (const href of ["https://example.com/a?x=1", "mailto:someone@example.com", "file:///etc/passwd",
                          "javascript:alert(1)", "ftp://example.com/", "blank:http://example.com/new",
                          "blank:corvane://app/#second"]) {
        const a = document.createElement("a");
        a.href = href.replace(/^blank:/, "");
        if (href.startsWith("blank:")) a.target = "_blank";
        document.body.appendChild(a);
        a.click();
      }
      window.open("http://example.com/popup");
      // Last, a link that opens: the window decides in the order of the
      // clicks, so once it is out every click above has been decided.
      const last = document.createElement("a");
      last.href = "https://example.com/last";
      document.body.appendChild(last);
      last.click();)JS");
    EXPECT_TRUE(WaitUntil([&] {
      auto items = opened_.Items();
      return std::find(items.begin(), items.end(), "https://example.com/last") != items.end();
    }));
    // Each opening runs on a thread of its own: the others may land just
    // after the last one.
    EXPECT_TRUE(WaitUntil([&] { return opened_.Items().size() >= 4; }));
    auto opened = opened_.Items();
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"http://example.com/new", "https://example.com/a?x=1",
                                                "https://example.com/last", "mailto:someone@example.com"}));
    EXPECT_EQ(Eval(shell, "return location.href;"), R"("corvane://app/")");
    // An unknown page file is not found, the page stays.
    EXPECT_EQ(Eval(shell, R"(
      try { await fetch("/assets/nothing-here.js"); return "fetched"; } catch (e) { return "failed"; })"),
              R"("failed")");
  });
}

TEST_F(WindowShellTest, WindowKeepsItsSizeLimitsAndFollowsWindowOperations) {
  RunWith([&](WindowShell& shell) {
    ASSERT_TRUE(WaitForBridge(shell));
    XQuery x;
    ASSERT_TRUE(x.ok());
    std::optional<testing::XWindowInfo> win;
    ASSERT_TRUE(WaitUntil([&] {
      win = x.OnlyWindowTitled("Corvane");
      return win && win->mapped;
    }));
    EXPECT_EQ(win->width, 1360);
    EXPECT_EQ(win->height, 860);
    EXPECT_EQ(win->min_width, 1024);
    EXPECT_EQ(win->min_height, 680);
    EXPECT_TRUE(shell.IsVisible());

    // Asked to become smaller than its minimum, it stops there.
    XResizeWindow(x.display(), win->id, 700, 400);
    XFlush(x.display());
    testing::XWindowInfo now = *win;
    EXPECT_TRUE(WaitUntil([&] {
      if (auto w = x.OnlyWindowTitled("Corvane")) now = *w;
      return now.width == 1024 && now.height == 680;
    })) << now.width << "x" << now.height;

    EXPECT_TRUE(shell.ToggleMaximise());
    EXPECT_TRUE(WaitUntil([&] { return shell.IsMaximised(); }));
    EXPECT_FALSE(shell.ToggleMaximise());
    EXPECT_TRUE(WaitUntil([&] { return !shell.IsMaximised(); }));

    shell.SetAlwaysOnTop(true);
    EXPECT_TRUE(WaitUntil([&] {
      auto w = x.OnlyWindowTitled("Corvane");
      return w && w->above;
    }));
    shell.SetAlwaysOnTop(false);
    EXPECT_TRUE(WaitUntil([&] {
      auto w = x.OnlyWindowTitled("Corvane");
      return w && !w->above;
    }));

    shell.Minimise();
    EXPECT_TRUE(WaitUntil([&] { return shell.IsMinimised(); }));
    shell.Unminimise();
    EXPECT_TRUE(WaitUntil([&] { return !shell.IsMinimised(); }));

    shell.Hide();
    EXPECT_TRUE(WaitUntil([&] {
      auto w = x.OnlyWindowTitled("Corvane");
      return !shell.IsVisible() && w && !w->mapped;
    }));
    shell.Show();
    EXPECT_TRUE(WaitUntil([&] {
      auto w = x.OnlyWindowTitled("Corvane");
      return shell.IsVisible() && w && w->mapped && w->active;
    }));
  });
}

TEST_F(WindowShellTest, DragRegionMovesAndEdgesResizeTheWindow) {
  RunWith([&](WindowShell& shell) {
    ASSERT_TRUE(WaitForBridge(shell));
    XQuery x;
    std::optional<testing::XWindowInfo> win;
    ASSERT_TRUE(WaitUntil([&] {
      win = x.OnlyWindowTitled("Corvane");
      return win && win->mapped;
    }));
    // A bar marked as the drag region, with a button inside it that is not.
    Eval(shell, R"(
      const bar = document.createElement("div");
      bar.style.cssText = "position:fixed;left:0;top:0;right:0;height:40px;background:#dde;z-index:9";
      bar.style.setProperty("--corvane-drag", "drag");
      const button = document.createElement("button");
      button.textContent = "no drag";
      button.style.cssText = "position:absolute;left:300px;top:5px;width:100px;height:30px";
      button.style.setProperty("--corvane-drag", "no-drag");
      bar.appendChild(button);
      document.body.appendChild(bar);
      // A release the page sees ends a press the window manager did not
      // take for a move (a move's release goes to the window manager).
      window.__releases = 0;
      window.addEventListener("mouseup", () => window.__releases++, true);)");
    Display* d = x.display();
    auto drag = [&](int from_x, int from_y, int dx, int dy) {
      XTestFakeMotionEvent(d, -1, from_x, from_y, CurrentTime);
      XFlush(d);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      XTestFakeButtonEvent(d, 1, True, CurrentTime);
      XFlush(d);
      for (int i = 1; i <= 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        XTestFakeMotionEvent(d, -1, from_x + dx * i / 10, from_y + dy * i / 10, CurrentTime);
        XFlush(d);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      XTestFakeButtonEvent(d, 1, False, CurrentTime);
      XFlush(d);
    };
    const int x0 = win->x, y0 = win->y;
    // On the button nothing moves.
    drag(x0 + 350, y0 + 20, 120, 60);
    EXPECT_TRUE(WaitUntil([&] { return Eval(shell, "return window.__releases;") == "1"; }))
        << "the page never saw the release on the button";
    win = x.OnlyWindowTitled("Corvane");
    ASSERT_TRUE(win.has_value());
    EXPECT_EQ(win->x, x0);
    EXPECT_EQ(win->y, y0);
    // On the bar the window follows the pointer.
    drag(x0 + 100, y0 + 20, 120, 60);
    testing::XWindowInfo moved = *win;
    EXPECT_TRUE(WaitUntil([&] {
      if (auto w = x.OnlyWindowTitled("Corvane")) moved = *w;
      return moved.x == x0 + 120 && moved.y == y0 + 60;
    })) << moved.x - x0 << "," << moved.y - y0;

    // The bottom right corner resizes it (the window manager follows the
    // pointer from the first motion it sees, so a step may go missing).
    const testing::XWindowInfo before = moved;
    drag(before.x + before.width - 3, before.y + before.height - 3, -100, -80);
    testing::XWindowInfo now = before;
    EXPECT_TRUE(WaitUntil([&] {
      if (auto w = x.OnlyWindowTitled("Corvane")) now = *w;
      return now.width <= before.width - 80 && now.height <= before.height - 60 && now.width >= before.width - 100 &&
             now.height >= before.height - 80;
    })) << now.width - before.width << "x" << now.height - before.height;
    // Maximised, the window has no edges to drag.
    const std::string band = "return getComputedStyle(document.querySelector('[data-corvane-resize=se]')).display;";
    EXPECT_EQ(Eval(shell, band), R"("block")");
    shell.ToggleMaximise();
    EXPECT_TRUE(WaitUntil([&] { return Eval(shell, band) == R"("none")"; }));
  });
}

TEST_F(WindowShellTest, StartsHiddenUntilShown) {
  EXPECT_TRUE(StartHidden({"corvane", "--MINIMIZED"}));
  EXPECT_TRUE(StartHidden({"corvane", "x", "--Hidden", "y"}));
  EXPECT_FALSE(StartHidden({"--minimized"}));  // the program name is not a flag
  EXPECT_FALSE(StartHidden({"corvane", "--minimised", "-minimized", "--hidden=1"}));

  options_.window.start_hidden = true;
  RunWith([&](WindowShell& shell) {
    ASSERT_TRUE(WaitForBridge(shell));  // the page loads all the same
    XQuery x;
    // A window shown at start is shown before the page starts loading, and
    // GTK tells of the map at once; the sync makes the X server take every
    // request GTK made so far before it is asked what it has mapped.
    OnGtk<bool>([] {
      gdk_display_sync(gdk_display_get_default());
      return true;
    });
    EXPECT_FALSE(shell.IsVisible());
    for (const auto& w : x.WindowsTitled("Corvane")) EXPECT_FALSE(w.mapped);
    OnGtk<bool>([] { return !testing::SaveScreenshotHere("window-started-hidden").empty(); });
    shell.Show();
    EXPECT_TRUE(WaitUntil([&] {
      auto w = x.OnlyWindowTitled("Corvane");
      return w && w->mapped && w->active;
    }));
  });
}

TEST_F(WindowShellTest, BeforeCloseCanKeepTheWindowOpen) {
  std::atomic<int> asked{0};
  std::atomic<bool> keep{true};
  std::atomic<int> shutdowns{0};
  options_.before_close = [&] {
    asked++;
    return keep.load();
  };
  options_.shutdown = [&] { shutdowns++; };
  RunWith([&](WindowShell& shell) {
    ASSERT_TRUE(WaitForBridge(shell));
    shell.Quit();
    EXPECT_TRUE(WaitUntil([&] { return asked >= 1; }));
    // Still there and answering.
    EXPECT_EQ(Eval(shell, "return 1 + 1;"), "2");
    keep = false;
  });
  EXPECT_GE(asked.load(), 2);
  EXPECT_EQ(shutdowns.load(), 1);
}

// Finds the file chooser the shell opened (GTK thread).
GtkFileChooser* OpenChooser() {
  GList* tops = gtk_window_list_toplevels();
  GtkFileChooser* found = nullptr;
  for (GList* l = tops; l != nullptr; l = l->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      found = GTK_FILE_CHOOSER(l->data);
    }
  }
  g_list_free(tops);
  return found;
}

TEST_F(WindowShellTest, DialogsAnswerThePathOrCancelled) {
  RunWith([&](WindowShell& shell) {
    ASSERT_TRUE(WaitForBridge(shell));
    XQuery x;
    const std::string target = (dir_ / "报告 1.eml").string();
    SaveDialogRequest request{"导出邮件", "报告 1.eml", {{"Email Message (*.eml)", "*.eml"}}};
    auto saved = std::async(std::launch::async, [&] { return shell.SaveFile(request); });
    ASSERT_TRUE(WaitUntil([] { return OnGtk<bool>([] { return OpenChooser() != nullptr; }); }));
    // For the screenshot: a draw of the dialog asked for once it is on the
    // screen, and done.
    ASSERT_TRUE(WaitUntil([&] {
      auto w = x.OnlyWindowTitled("导出邮件");
      return w && w->mapped;
    }));
    auto drawn = std::make_shared<std::atomic<bool>>(false);
    OnGtk<bool>([drawn] {
      GtkWidget* c = GTK_WIDGET(OpenChooser());
      g_signal_connect_data(
          c, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer p) -> gboolean {
            static_cast<std::shared_ptr<std::atomic<bool>>*>(p)->get()->store(true);
            return FALSE;
          }),
          new std::shared_ptr<std::atomic<bool>>(drawn),
          [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<std::atomic<bool>>*>(p); }, G_CONNECT_AFTER);
      gtk_widget_queue_draw(c);
      return true;
    });
    ASSERT_TRUE(WaitUntil([&] { return drawn->load(); }));
    auto seen = OnGtk<std::string>([&] {
      GtkFileChooser* c = OpenChooser();
      char* name = gtk_file_chooser_get_current_name(c);
      GtkFileFilter* filter = gtk_file_chooser_get_filter(c);
      std::string out = std::string(gtk_window_get_title(GTK_WINDOW(c))) + "|" + (name ? name : "") + "|" +
                        (filter ? gtk_file_filter_get_name(filter) : "");
      g_free(name);
      testing::SaveScreenshotHere("window-save-dialog");
      gtk_file_chooser_set_filename(c, target.c_str());
      gtk_file_chooser_set_current_name(c, "报告 1.eml");
      gtk_dialog_response(GTK_DIALOG(c), GTK_RESPONSE_ACCEPT);
      return out;
    });
    EXPECT_EQ(seen, "导出邮件|报告 1.eml|Email Message (*.eml)");
    auto path = saved.get();
    ASSERT_TRUE(path.has_value()) << path.error().Text();
    EXPECT_EQ(*path, target);

    auto folder = std::async(std::launch::async, [&] { return shell.ChooseFolder("选择存储目录"); });
    ASSERT_TRUE(WaitUntil([] { return OnGtk<bool>([] { return OpenChooser() != nullptr; }); }));
    OnGtk<bool>([] {
      gtk_dialog_response(GTK_DIALOG(OpenChooser()), GTK_RESPONSE_CANCEL);
      return true;
    });
    auto cancelled = folder.get();
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(*cancelled, "");

    // A dialog left open when the window closes answers "cancelled".
    auto left_open = std::async(std::launch::async, [&] { return shell.ChooseFolder("选择存储目录"); });
    ASSERT_TRUE(WaitUntil([] { return OnGtk<bool>([] { return OpenChooser() != nullptr; }); }));
    shell.Quit();
    auto r = left_open.get();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, "");
  });
  // Without a window a dialog cannot be shown.
  WindowShell not_running(options_);
  auto r = not_running.SaveFile({});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "no window is open");
}

}  // namespace
}  // namespace corvane::platform

namespace corvane::platform {
namespace {

// A desktop portal on the test's private session bus, answering only the
// appearance setting, on a thread and bus connection of its own; with a
// read delay it answers each Read that much later, like a portal that the
// bus is still starting.
class FakePortal {
 public:
  explicit FakePortal(guint32 scheme, std::chrono::milliseconds read_delay = {})
      : scheme_(scheme), read_delay_(read_delay) {
    std::promise<bool> ready;
    auto f = ready.get_future();
    thread_ = std::thread([this, &ready] { Run(ready); });
    ok_ = f.get();
  }
  ~FakePortal() {
    if (loop_ != nullptr) {
      g_main_context_invoke(context_, [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      }, loop_);
    }
    thread_.join();
  }
  bool ok() const { return ok_; }

  // Tells the desktop's listeners that the scheme changed.
  void Change(guint32 scheme) {
    struct Args {
      FakePortal* self;
      guint32 scheme;
    };
    auto* args = new Args{this, scheme};
    g_main_context_invoke_full(context_, G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
      auto* a = static_cast<Args*>(p);
      a->self->scheme_ = a->scheme;
      g_dbus_connection_emit_signal(a->self->bus_, nullptr, "/org/freedesktop/portal/desktop",
                                    "org.freedesktop.portal.Settings", "SettingChanged",
                                    g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                  g_variant_new_uint32(a->scheme)),
                                    nullptr);
      return G_SOURCE_REMOVE;
    }, args, [](gpointer p) { delete static_cast<Args*>(p); });
  }

 private:
  void Run(std::promise<bool>& ready) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bus_ = address == nullptr ? nullptr
                              : g_dbus_connection_new_for_address_sync(
                                    address,
                                    GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                    nullptr, nullptr, nullptr);
    g_free(address);
    bool ok = bus_ != nullptr;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(R"(<node>
      <interface name="org.freedesktop.portal.Settings">
        <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
          <arg type="v" direction="out"/></method>
        <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
      </interface></node>)", nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer p) {
          auto* self = static_cast<FakePortal*>(p);
          if (self->read_delay_.count() == 0) {
            Answer(self, invocation);
            return;
          }
          struct Pending {
            FakePortal* self;
            GDBusMethodInvocation* invocation;
          };
          GSource* later = g_timeout_source_new(static_cast<guint>(self->read_delay_.count()));
          g_source_set_callback(later, [](gpointer q) -> gboolean {
            auto* pending = static_cast<Pending*>(q);
            Answer(pending->self, pending->invocation);
            return G_SOURCE_REMOVE;
          }, new Pending{self, invocation}, [](gpointer q) { delete static_cast<Pending*>(q); });
          g_source_attach(later, self->context_);
          g_source_unref(later);
        },
        nullptr, nullptr, {}};
    if (ok) {
      ok = g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable,
                                             this, nullptr, nullptr) != 0;
      GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      ok = ok && r != nullptr;
      if (r != nullptr) g_variant_unref(r);
    }
    g_dbus_node_info_unref(info);
    loop_ = ok ? g_main_loop_new(context_, FALSE) : nullptr;
    ready.set_value(ok);
    if (loop_ != nullptr) {
      g_main_loop_run(loop_);
      g_main_loop_unref(loop_);
    }
    if (bus_ != nullptr) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // Read answers a variant holding the value's variant.
  static void Answer(FakePortal* self, GDBusMethodInvocation* invocation) {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(self->scheme_))));
  }

  std::atomic<guint32> scheme_;
  const std::chrono::milliseconds read_delay_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  bool ok_ = false;
};

TEST_F(WindowShellTest, FollowsTheDesktopsDarkPreference) {
  FakePortal portal(1);
  ASSERT_TRUE(portal.ok());
  RunWith([&](WindowShell& shell) {
    ASSERT_TRUE(WaitForBridge(shell));
    const std::string dark = "return matchMedia('(prefers-color-scheme: dark)').matches;";
    EXPECT_TRUE(WaitUntil([&] { return Eval(shell, dark) == "true"; }));
    portal.Change(2);
    EXPECT_TRUE(WaitUntil([&] { return Eval(shell, dark) == "false"; }));
  });
}

TEST_F(WindowShellTest, WaitsForAPortalThatAnswersLate) {
  // Well past a short D-Bus reply timeout, after which the shell would
  // give the Read up and stay light for the whole session.
  FakePortal portal(1, std::chrono::milliseconds(3000));
  ASSERT_TRUE(portal.ok());
  RunWith([&](WindowShell& shell) {
    ASSERT_TRUE(WaitForBridge(shell));
    const std::string dark = "return matchMedia('(prefers-color-scheme: dark)').matches;";
    EXPECT_TRUE(WaitUntil([&] { return Eval(shell, dark) == "true"; }));
  });
}

}  // namespace
}  // namespace corvane::platform
