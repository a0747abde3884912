// The live tray on a private X display and session bus (the test runs
// under xvfb-run and dbus-run-session), against a fake StatusNotifierWatcher
// and notification server that read back what a desktop would see.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <future>
#include <optional>
#include <mutex>
#include <thread>

#include "platform/app_ports.h"
#include "platform/fake_tray_host.h"
#include "platform/gtk_thread.h"
#include "platform/on_gtk.h"
#include "platform/system_tray.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

using testing::FakeTrayHost;
using testing::RegisteredItem;
using testing::WaitUntil;

// GTK belongs to one thread for the whole program, as in the desktop
// program: this one runs the default main context that the tray posts to.
class GtkThread {
 public:
  // Built on first use and kept until the program ends, so GTK is initialised once and all the
  // tests here share one thread.
  static GtkThread& Get() {
    static GtkThread instance;
    return instance;
  }
  bool ok() const { return ok_; }
  std::thread::id id() const { return id_; }

  // Runs nothing itself: returns once everything posted to the GTK thread
  // before the call has run.
  void Drain() {
    // The promise can live on the stack because the wait below outlasts its use. Call this from
    // another thread: on the GTK thread itself, g_main_context_invoke would run the function at
    // once, ahead of the work still queued.
    std::promise<void> done;
    auto f = done.get_future();
    g_main_context_invoke(
        nullptr, [](gpointer p) -> gboolean {
          static_cast<std::promise<void>*>(p)->set_value();
          return G_SOURCE_REMOVE;
        },
        &done);
    f.wait();
  }

 private:
  // Returns only when the new thread has reported how GTK started. The thread writes id_ and loop_
  // before it sets the promise, so both can be read without a lock afterwards.
  GtkThread() {
    std::promise<bool> started;
    auto f = started.get_future();
    thread_ = std::thread([this, &started] {
      id_ = std::this_thread::get_id();
      // Owned before the constructor returns. While nobody owns the context, g_main_context_invoke
      // runs the function in the calling thread instead of queuing it.
      g_main_context_acquire(g_main_context_default());
      // Unlike gtk_init, this returns false when the display cannot be opened and does not end the
      // program, so the fixture can report it.
      bool ok = gtk_init_check(nullptr, nullptr);
      loop_ = g_main_loop_new(nullptr, FALSE);
      started.set_value(ok);
      if (ok) g_main_loop_run(loop_);
      g_main_context_release(g_main_context_default());
    });
    ok_ = f.get();
    // Without a display no loop runs and the thread is about to end. It is joined here because
    // destroying a joinable std::thread terminates the program, and the destructor returns early
    // in this case.
    if (!ok_) thread_.join();
  }
  ~GtkThread() {
    if (!ok_) return;
    // The quit is queued so that it runs inside the loop. Called directly, it could come before
    // g_main_loop_run, which would then start anyway and the join would never return.
    g_main_context_invoke(
        nullptr, [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    // The thread uses the loop until it ends, so the join comes before the unref.
    thread_.join();
    g_main_loop_unref(loop_);
  }

  std::thread thread_;
  std::thread::id id_;
  GMainLoop* loop_ = nullptr;
  bool ok_ = false;
};

// Which action ran, on which thread.
class Recorder {
 public:
  // Each callback keeps a pointer to this recorder and the bare pointer to its name. The names
  // must therefore be literals, and no callback may run once the recorder is gone.
  TrayCallbacks Callbacks() {
    auto rec = [this](const char* name) {
      return [this, name] {
        // One lock covers both lists, so entry i of each belongs to the same call.
        std::lock_guard lock(mu_);
        calls_.push_back(name);
        threads_.push_back(std::this_thread::get_id());
      };
    };
    // The callbacks are given by position, so this order must match the fields of TrayCallbacks: a
    // swap would compile and record the wrong names.
    return TrayCallbacks{rec("open"), rec("compose"), rec("sync"), rec("check"), rec("apply"), rec("quit")};
  }
  // Returns a copy taken under the lock, since tests poll it while actions are still arriving.
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard lock(mu_);
    return threads_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> calls_;
  std::vector<std::thread::id> threads_;
};

// The "---" entry stands for a separator. This is the menu with no update waiting; with one, the
// check row goes and a restart row comes first.
const std::vector<std::string> kEnglishMenu = {"Open Corvane",       "Compose New Email", "Sync All Accounts",
                                               "Check for Updates…", "---",               "Quit Corvane"};

class SystemTrayTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test's body, so no test touches GTK without a
  // display. The three variables are removed because they would win over LANG, which decides the
  // language until a test sets one.
  void SetUp() override {
    ASSERT_TRUE(GtkThread::Get().ok()) << "GTK could not open the display (run under xvfb-run)";
    ::setenv("LANG", "en_US.UTF-8", 1);
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
  }

  // Trays of a test are gone from the bus before the next test's watcher
  // appears (an indicator left over would register with it).
  void TearDown() override {
    if (GtkThread::Get().ok()) GtkThread::Get().Drain();
  }

  // Each test's tray has its own id, so its item has its own object path.
  static SystemTrayOptions Options(const std::string& id) {
    SystemTrayOptions o;
    o.id = id;
    return o;
  }
  // The id becomes part of a D-Bus object path, which allows only letters, digits and underscores,
  // so the test ids use no hyphens.
  static std::string PathOf(const std::string& id) { return "/org/ayatana/NotificationItem/" + id; }

  // Polls because the menu changes on the GTK thread some time after the call that asked for it.
  // On a time-out the last reading is returned, so the caller's comparison prints what was really
  // there.
  std::vector<std::string> WaitForMenu(FakeTrayHost& host, const RegisteredItem& item,
                                       const std::vector<std::string>& want) {
    std::vector<std::string> got;
    WaitUntil([&] { return (got = host.MenuTexts(item)) == want; });
    return got;
  }

  std::string WaitForTitle(FakeTrayHost& host, const RegisteredItem& item, const std::string& want) {
    std::string got;
    WaitUntil([&] {
      // A marker instead of an empty string, so that a failure tells a missing item from one with
      // an empty title.
      got = host.ItemStringProperty(item, "Title").value_or("<gone>");
      return got == want;
    });
    return got;
  }

  // Starts tray in English and waits until its item and menu are on the bus.
  std::optional<RegisteredItem> StartEnglish(FakeTrayHost& host, SystemTray& tray, const std::string& id,
                                             TrayCallbacks callbacks) {
    // Set before the start, so the menu does not first appear in the session's language.
    tray.SetLanguage("en");
    tray.Start(std::move(callbacks));
    auto item = host.WaitForItem(PathOf(id));
    // A wrong menu is reported like a missing item, so the caller's one check on the result covers
    // both.
    if (item && WaitForMenu(host, *item, kEnglishMenu) != kEnglishMenu) return std::nullopt;
    return item;
  }

  // Looks the row up by its label at the time of the click, because row ids are given by the menu
  // on the bus and are not known to the test. A missing label records a failure and gives -1.
  int32_t IdOf(FakeTrayHost& host, const RegisteredItem& item, const std::string& label) {
    for (const auto& row : host.MenuLayout(item).value_or(std::vector<testing::MenuRow>{})) {
      if (row.label == label) return row.id;
    }
    ADD_FAILURE() << "no menu row " << label;
    return -1;
  }
};

TEST_F(SystemTrayTest, RegistersWithTheValuesGivenBeforeStart) {
  FakeTrayHost host({});
  SystemTray tray(Options("corvane_registers"));
  Recorder rec;
  // A regional tag has to select the plain English texts.
  tray.SetLanguage("en-GB");
  tray.UpdateUnread(3);
  tray.Start(rec.Callbacks());

  auto item = host.WaitForItem(PathOf("corvane_registers"));
  ASSERT_TRUE(item.has_value()) << "the indicator never registered with the watcher";
  // Polled, because having registered does not yet mean that the title can be read with its final
  // value.
  EXPECT_EQ(WaitForTitle(host, *item, "Corvane · 3 unread"), "Corvane · 3 unread");
  EXPECT_EQ(host.ItemStringProperty(*item, "Status"), "Active");
  EXPECT_EQ(WaitForMenu(host, *item, kEnglishMenu), kEnglishMenu);
  EXPECT_TRUE(WaitUntil([&] { return tray.Available(); })) << "a watcher with a host makes the tray available";
}

TEST_F(SystemTrayTest, TitleAndMenuFollowLanguageCountAndUpdate) {
  FakeTrayHost host({});
  const std::string id = "corvane_follows";
  SystemTray tray(Options(id));
  Recorder rec;
  tray.Start(rec.Callbacks());
  auto item = host.WaitForItem(PathOf(id));
  ASSERT_TRUE(item.has_value());

  // "system" follows the session's locale.
  EXPECT_EQ(WaitForTitle(host, *item, "Corvane — Running in background"), "Corvane — Running in background");
  // Case and region do not matter: "ZH-tw" gives the same texts as any other Chinese tag would by
  // its first part.
  tray.SetLanguage("ZH-tw");
  EXPECT_EQ(WaitForTitle(host, *item, "Corvane — 后台收信中（点击打开）"), "Corvane — 后台收信中（点击打开）");
  tray.UpdateUnread(5);
  EXPECT_EQ(WaitForTitle(host, *item, "Corvane · 5 封未读邮件"), "Corvane · 5 封未读邮件");
  // A negative count is treated as no unread mail, so the title returns to the background text.
  tray.UpdateUnread(-1);
  EXPECT_EQ(WaitForTitle(host, *item, "Corvane — 后台收信中（点击打开）"), "Corvane — 后台收信中（点击打开）");

  std::vector<std::string> zh_update = {"★ 立即重启更新 (v4.2.0)", "---", "打开 Corvane", "撰写新邮件",
                                        "立即同步全部邮箱",          "---", "退出 Corvane"};
  // The spaces and the line break are trimmed and a v is put in front, which makes "  4.2.0 \n"
  // show as v4.2.0.
  tray.SetUpdateReady("  4.2.0 \n");
  EXPECT_EQ(WaitForMenu(host, *item, zh_update), zh_update);

  // The update stays pending across a change of language: its row is translated and keeps the
  // version.
  tray.SetLanguage("ja");
  tray.UpdateUnread(2);
  EXPECT_EQ(WaitForTitle(host, *item, "Corvane · 未読 2 件"), "Corvane · 未読 2 件");
  std::vector<std::string> ja_update = {"★ 再起動して更新 (v4.2.0)", "---", "Corvane を開く", "新規メールを作成",
                                        "すべて同期",                "---", "Corvane を終了"};
  EXPECT_EQ(WaitForMenu(host, *item, ja_update), ja_update);
}

TEST_F(SystemTrayTest, MenuRowsRunTheirActionsOffTheGtkThread) {
  FakeTrayHost host({});
  const std::string id = "corvane_clicks";
  SystemTray tray(Options(id));
  Recorder rec;
  auto item = StartEnglish(host, tray, id, rec.Callbacks());
  ASSERT_TRUE(item.has_value());

  // Opening and closing the menu (a dismissal) runs nothing.
  host.MenuEvent(*item, 0, "opened");
  // Id 0 is the root of the menu, not one of its rows.
  host.MenuEvent(*item, 0, "closed");

  struct Row {
    const char* label;
    const char* action;
  };
  const Row rows[] = {{"Open Corvane", "open"},
                      {"Compose New Email", "compose"},
                      {"Sync All Accounts", "sync"},
                      {"Check for Updates…", "check"},
                      {"Quit Corvane", "quit"}};
  std::vector<std::string> want;
  // The expected list grows with each click and is compared whole, so an action that runs twice or
  // a wrong extra one fails the step where it happens.
  for (const Row& r : rows) {
    host.MenuEvent(*item, IdOf(host, *item, r.label), "clicked");
    want.push_back(r.action);
    EXPECT_TRUE(WaitUntil([&] { return rec.Calls() == want; })) << r.label;
  }

  tray.SetUpdateReady("5.0.1");
  const std::vector<std::string> update_menu = {"★ Restart to Update (v5.0.1)", "---", "Open Corvane",
                                                "Compose New Email", "Sync All Accounts", "---", "Quit Corvane"};
  // Fatal, because the next line looks for the restart row, which exists only once the new menu is
  // on the bus.
  ASSERT_EQ(WaitForMenu(host, *item, update_menu), update_menu);
  host.MenuEvent(*item, IdOf(host, *item, "★ Restart to Update (v5.0.1)"), "clicked");
  want.push_back("apply");
  EXPECT_TRUE(WaitUntil([&] { return rec.Calls() == want; }));

  // The secondary activation of the icon is the open action.
  host.SecondaryActivate(*item);
  want.push_back("open");
  EXPECT_TRUE(WaitUntil([&] { return rec.Calls() == want; }));

  EXPECT_EQ(rec.Calls(), want) << "every click ran exactly its own action";
  // Actions may take long or wait for the GTK thread, so running them on it could freeze the tray.
  for (std::thread::id t : rec.Threads()) EXPECT_NE(t, GtkThread::Get().id()) << "an action ran on the GTK thread";
}

TEST_F(SystemTrayTest, ActionsGoToTheGivenTaskStarter) {
  FakeTrayHost host({});
  const std::string id = "corvane_tasks";
  SystemTrayOptions options = Options(id);
  std::atomic<int> started{0};
  // Replaces the way actions are started. The count goes up before the action runs, so once "sync"
  // has been recorded the check for 1 needs no wait of its own.
  options.start_task = [&started](std::function<void()> action) {
    ++started;
    action();
  };
  SystemTray tray(options);
  Recorder rec;
  auto item = StartEnglish(host, tray, id, rec.Callbacks());
  ASSERT_TRUE(item.has_value());
  host.MenuEvent(*item, IdOf(host, *item, "Sync All Accounts"), "clicked");
  EXPECT_TRUE(WaitUntil([&] { return rec.Calls() == std::vector<std::string>{"sync"}; }));
  EXPECT_EQ(started.load(), 1);
}

// Each case gets its own server, because the capabilities a server announces decide how the text
// is sent.
TEST_F(SystemTrayTest, NoticesReachTheNotificationServer) {
  struct Case {
    const char* name;
    std::vector<std::string> capabilities;
    std::string text;
    std::string want_body;
  };
  // With body-markup the server would read <b> as formatting, so the text is escaped, the quotes
  // as &#34;. Without it an escape would show up literally, so the text goes unchanged. The last
  // row cuts 300 characters to 255.
  const Case cases[] = {
      {"markup server gets escaped text", {"body", "body-markup"}, "Work · <b>Hi</b> & \"bye\"",
       "Work · &lt;b&gt;Hi&lt;/b&gt; &amp; &#34;bye&#34;"},
      {"plain server gets the text as it is", {"body"}, "Work · <b>Hi</b> & bye", "Work · <b>Hi</b> & bye"},
      {"long text is cut to 255 units", {"body"}, std::string(300, 'x'), std::string(255, 'x')},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTrayHost host({.capabilities = c.capabilities});
    // The counter gives each case its own id, from corvane_notices_0 to corvane_notices_2, and so
    // its own object path.
    const std::string id = "corvane_notices_" + std::to_string(n++);
    SystemTray tray(Options(id));
    tray.Start(TrayCallbacks{});
    // Waits for the item first, so the notice comes from a tray that is known to have started.
    ASSERT_TRUE(host.WaitForItem(PathOf(id)).has_value());
    tray.ShowNotification("Corvane (2)", c.text);
    auto notices = host.WaitForNotices(1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].app_name, "Corvane");
    EXPECT_EQ(notices[0].summary, "Corvane (2)");
    EXPECT_EQ(notices[0].body, c.want_body);
    EXPECT_TRUE(notices[0].actions.empty()) << "a notice does nothing when clicked";
    EXPECT_EQ(notices[0].expire_timeout, -1) << "the server's default time-out";
    EXPECT_EQ(notices[0].desktop_entry, "corvane");
    EXPECT_FALSE(notices[0].app_icon.empty());
  }
}

// The application's tray port: its new-mail notice, and its actions, which
// start their own tasks and so are called where the tray is.
TEST_F(SystemTrayTest, TheApplicationsPortShowsNewMailAndRunsItsActions) {
  FakeTrayHost host({});
  const std::string id = "corvane_app_port";
  TrayPortAdapter port(Options(id));
  std::atomic<int> opened{0};
  app::TrayActions actions;
  // Atomic, since the action runs on another thread than the one polling the count.
  actions.onOpen = [&opened] { ++opened; };
  port.SetLanguage("en");
  port.Start(actions);
  auto item = host.WaitForItem(PathOf(id));
  ASSERT_TRUE(item.has_value());

  // The empty argument leaves no name to show, so the body starts with the address. The count of 3
  // goes into the title.
  port.ShowNewMail(3, "", "li@example.org", "Invoice");
  auto notices = host.WaitForNotices(1);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].summary, "Corvane (3)");
  EXPECT_EQ(notices[0].body, "li@example.org · Invoice");

  // The item can be on the bus before its menu is complete, and the row's id can be looked up only
  // after that.
  ASSERT_EQ(WaitForMenu(host, *item, kEnglishMenu), kEnglishMenu);
  host.MenuEvent(*item, IdOf(host, *item, "Open Corvane"), "clicked");
  EXPECT_TRUE(WaitUntil([&] { return opened.load() == 1; }));
}

TEST_F(SystemTrayTest, StopRemovesTheItemAndEndsNotices) {
  FakeTrayHost host({});
  const std::string id = "corvane_stops";
  SystemTray tray(Options(id));
  tray.Start(TrayCallbacks{});
  auto item = host.WaitForItem(PathOf(id));
  ASSERT_TRUE(item.has_value());
  // The item must have been readable once; otherwise the check for its absence after Stop could
  // pass before it ever appeared.
  ASSERT_TRUE(WaitUntil([&] { return host.ItemStringProperty(*item, "Status") == "Active"; }));

  tray.Stop();
  EXPECT_TRUE(WaitUntil([&] { return !host.ItemStringProperty(*item, "Status").has_value(); }))
      << "the item is still on the bus after Stop";
  EXPECT_FALSE(tray.Available());
  tray.ShowNotification("Corvane (1)", "after stop");
  tray.Start(TrayCallbacks{});  // a stopped tray stays stopped
  tray.UpdateUnread(9);

  // A running tray's notice goes through the same queue afterwards; it is
  // the only one the server gets.
  SystemTray other(Options("corvane_stops_other"));
  // Its notice is sent after the stopped tray's, so once it arrives, an earlier one in the same
  // queue would have arrived too.
  other.Start(TrayCallbacks{});
  other.ShowNotification("Corvane (2)", "still running");
  auto notices = host.WaitForNotices(1);
  GtkThread::Get().Drain();
  // Asks for two notices with a short deadline and expects to get only one, which gives a stray
  // second notice 200 ms to show up.
  notices = host.WaitForNotices(2, std::chrono::milliseconds(200));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].body, "still running");
}

TEST_F(SystemTrayTest, UnavailableWithoutHost) {
  // A watcher without a host takes the item, but nothing would show it.
  FakeTrayHost host({.host_registered = false});
  SystemTray tray(Options("corvane_no_host"));
  tray.Start(TrayCallbacks{});
  ASSERT_TRUE(host.WaitForItem(PathOf("corvane_no_host")).has_value());
  // Waits until the tray has asked whether a host exists, and the drain then lets the answer be
  // handled. Without both steps, Available could be false merely because nothing had been asked
  // yet.
  ASSERT_TRUE(host.WaitForHostQueries(1));
  GtkThread::Get().Drain();
  EXPECT_FALSE(tray.Available());

  // The panel starting later makes the icon visible.
  host.RegisterHost();
  EXPECT_TRUE(WaitUntil([&] { return tray.Available(); }));
}

TEST_F(SystemTrayTest, UnavailableWithoutWatcherUntilOneAppears) {
  // Offers only the notification server, so there is no watcher to register with.
  std::optional<FakeTrayHost> notices_only(FakeTrayHost::Options{.watcher = false});
  SystemTray tray(Options("corvane_no_watcher"));
  tray.Start(TrayCallbacks{});
  GtkThread::Get().Drain();
  // A second round, because work run in the first may itself have posted more.
  GtkThread::Get().Drain();
  EXPECT_FALSE(tray.Available());
  // Notices do not need the tray's host.
  tray.ShowNotification("Corvane (1)", "no panel");
  EXPECT_EQ(notices_only->WaitForNotices(1).size(), 1u);

  // The first fake still serves notifications, so this one brings only the watcher and the two do
  // not compete for the same role.
  FakeTrayHost watcher(FakeTrayHost::Options{.notifications = false});
  EXPECT_TRUE(watcher.WaitForItem(PathOf("corvane_no_watcher")).has_value()) << "the indicator registers with a watcher that appears later";
  EXPECT_TRUE(WaitUntil([&] { return tray.Available(); }));
}

TEST_F(SystemTrayTest, ItsIconFolderIsOnTheThemesSearchPathOnce) {
  // Without a tray host the indicator falls back to a status icon, whose
  // look-up of the icon folder runs past the end of the theme's search path
  // (and crashes) unless the folder is already on it.
  corvane::testing::TempDir icons;
  FakeTrayHost notices_only(FakeTrayHost::Options{.watcher = false});
  // Counts how often the folder is on the search path, so that both a missing entry (0) and a
  // duplicate (2) fail. It runs through OnGtk because GTK may be used only on its own thread.
  auto searched = [&] {
    return corvane::testing::OnGtk<int>([&] {
      gchar** path = nullptr;
      gint n = 0;
      gtk_icon_theme_get_search_path(gtk_icon_theme_get_default(), &path, &n);
      int count = 0;
      // The comparison yields 0 or 1, and the sum is the number of entries equal to the folder.
      for (gint i = 0; i < n; ++i) count += icons.str() == path[i];
      // GTK hands over a copy of the path, which the caller has to free.
      g_strfreev(path);
      return count;
    });
  };
  // Two trays in turn use the same folder under different ids. The theme object outlives the first
  // tray, so the second must find the folder already there and not add it again.
  for (const char* id : {"corvane_icon_folder", "corvane_icon_folder_again"}) {
    SystemTrayOptions o = Options(id);
    o.icon_theme_path = icons.str();
    SystemTray tray(o);
    tray.Start(TrayCallbacks{});
    // The start is carried out on the GTK thread, so the path is counted only after that work has
    // run.
    GtkThread::Get().Drain();
    EXPECT_EQ(searched(), 1) << id;
  }
}

}  // namespace
}  // namespace corvane::platform
