// Start-up, the relay of engine events, closing to the tray, quitting and
// shutting down, over a real store and vault in a temporary data directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/dispatcher.h"
#include "app_support.h"
#include "common/json.h"
#include "common/version.h"
#include "models/json.h"
#include "models/presets.h"
#include "security/pin_hash.h"
#include "services/sync/engine_test_support.h"
#include "services/sync/events.h"
#include "support/recording_ports.h"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;
using corvane::testing::ReadFile;
using corvane::testing::WriteFile;
using services::testing::Eventually;

class AppLifecycle : public testing::AppFixture {};

TEST_F(AppLifecycle, StartOnAnEmptyDirectorySeedsTheDemoWorkspace) {
  ports.autostart->on = true;
  Start();
  ASSERT_TRUE(app->HasStore());
  EXPECT_TRUE(Logged().empty());

  auto boot = app->GetBootstrap();
  ASSERT_TRUE(boot.has_value()) << boot.error().Text();
  EXPECT_EQ(boot->Version, std::string(kVersion));
  ASSERT_EQ(boot->Accounts.size(), 4u);
  for (const auto& a : boot->Accounts) EXPECT_TRUE(a.IsDemo) << a.ID;
  EXPECT_FALSE(boot->Folders.empty());
  EXPECT_EQ(boot->Providers, models::ProviderPresets());
  EXPECT_EQ(boot->MCP, app->GetMCPInfo());
  EXPECT_EQ(boot->MCP.ToolCount, 14);
  EXPECT_EQ(boot->UndoLabel, "");
  EXPECT_TRUE(boot->Preferences.AutoStart) << "autoStart comes from the system, not the database";
  EXPECT_EQ(boot->Preferences.PrivacyPINHash, "");
  EXPECT_GT(boot->AttachmentCount, 0);
  EXPECT_GT(boot->StarredCount, 0);

  // The tray got the saved language before it started, then the count.
  auto tray = ports.tray->log.Calls();
  // A lower bound, because only the first three calls are pinned down. It must be an ASSERT, since
  // the lines below index up to tray[2].
  ASSERT_GE(tray.size(), 3u);
  EXPECT_EQ(tray[0], "SetLanguage(system)");
  EXPECT_EQ(tray[1], "Start");
  // rfind with position 0 can match only at the very start, so this is a prefix test: 0 on a
  // match, npos otherwise. The count itself depends on the demo data and stays open.
  EXPECT_EQ(tray[2].rfind("UpdateUnread(", 0), 0u) << tray[2];
  EXPECT_NE(tray[2], "UpdateUnread(0)") << "the demo inbox has unread mail";

  // The page gets the same record, its members in this order.
  Dispatcher d(app);
  auto json = d.Call("GetBootstrap", "[]");
  ASSERT_TRUE(json.has_value()) << json.error().Text();
  ASSERT_TRUE(ParseJson(*json).has_value());
  // Each search begins where the previous key was found, so a key that occurs only earlier in the
  // text gives npos. That turns a plain presence check into a check of order.
  size_t from = 0;
  for (const char* k : {"version", "accounts", "folders", "preferences", "providers", "mcp", "undoLabel",
                        "attachmentCount", "starredCount", "todoCount"}) {
    size_t at = json->find(std::string("\"") + k + "\":", from);
    ASSERT_NE(at, std::string::npos) << k << " missing or out of order";
    from = at;
  }
}

TEST_F(AppLifecycle, AStartOnACorruptDatabaseKeepsTheFileAndStartsNothing) {
  const std::string garbage = "this is no SQLite database\n" + std::string(8192, 'x');
  WriteFile(tmp / "corvane.db", garbage);
  Start();

  auto logged = Logged();
  // Exactly one line: the failed open is reported once, and no later start-up step adds a
  // complaint of its own.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind("open store failed: ", 0), 0u) << logged[0];
  EXPECT_FALSE(app->HasStore());
  EXPECT_TRUE(ports.tray->log.Calls().empty()) << "no tray without a store";
  EXPECT_FALSE(app->AutoSyncRunning());

  auto boot = app->GetBootstrap();
  ASSERT_FALSE(boot.has_value());
  EXPECT_EQ(boot.error().Text(), "存储尚未初始化");
  EXPECT_TRUE(boot.error().Is(ErrStoreNotOpen()));
  // The window stays usable; closing it quits, tray or not.
  EXPECT_TRUE(app->WindowToggleMaximise());
  EXPECT_FALSE(app->BeforeClose());

  // Shut-down comes before the file checks so that they cover it too; it has to cope with an App
  // that never got a store.
  app->Shutdown();
  EXPECT_EQ(ReadFile(tmp / "corvane.db"), garbage) << "the file is left exactly as it was";
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(tmp.path())) files.push_back(e.path().filename().string());
  // Comparing the whole listing also catches side files, such as a journal or a replacement
  // database, left next to the untouched one.
  EXPECT_EQ(files, std::vector<std::string>{"corvane.db"});
}

TEST_F(AppLifecycle, TheStoredPINVerifierNeverReachesThePage) {
  const std::string verifier = security::HashPIN("2468");
  StorePreferences([&](models::AppPreferences& p) { p.PrivacyPINHash = verifier; });
  Start();
  auto boot = app->GetBootstrap();
  ASSERT_TRUE(boot.has_value()) << boot.error().Text();
  EXPECT_FALSE(boot->Preferences.PrivacyPINHash.empty()) << "the page learns that a PIN is set";
  // Together with the check above this requires a substitute value: not empty, so the page can
  // tell that a PIN exists, yet not the stored verifier.
  EXPECT_NE(boot->Preferences.PrivacyPINHash, verifier);

  Dispatcher d(app);
  auto json = d.Call("GetBootstrap", "[]");
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(json->find(verifier), std::string::npos);
  // The exact search above would miss a verifier whose characters were escaped or cut short in the
  // JSON; the scheme's name would still show.
  EXPECT_EQ(json->find("pbkdf2"), std::string::npos);
}

TEST_F(AppLifecycle, EventsGoToThePageInOrderAndNewMailNoticesOnlyWhileHiddenOrMinimised) {
  // The flag is given in capitals on purpose: the first step below expects a hidden window, so the
  // match must ignore case.
  Start({"corvane", "--MINIMIZED"});
  ports.tray->log.Clear();

  auto arrivals = [](int64_t count, std::string name, std::string email, std::string subject) {
    // The value types matter: count has to be int64_t and the texts std::string, because std::get
    // further down throws when the variant holds another alternative.
    return services::EventPayload{{"accountId", std::string("a1")},
                                  {"accountName", std::move(name)},
                                  {"accountEmail", std::move(email)},
                                  {"count", count},
                                  {"latestSubject", std::move(subject)}};
  };
  // The steps build on each other's window state. The second still runs hidden, so only its count
  // of 0 can suppress the notice; the third shows the window, and the fourth minimises it again.
  struct Step {
    const char* name;
    std::function<void()> before;
    services::EventPayload payload;
    bool notice;
  } steps[] = {
      // The start flag hides the window: a notice although not minimised.
      {"hidden at start", [] {}, arrivals(2, "", "li@example.org", "发票"), true},
      {"nothing new", [] {}, arrivals(0, "Work", "w@example.org", "x"), false},
      {"brought to the front", [&] { app->BringToFront(); }, arrivals(1, "Work", "w@example.org", "Hi"), false},
      {"minimised", [&] { app->WindowMinimise(); }, arrivals(3, "Work", "w@example.org", ""), true},
  };
  std::vector<corvane::testing::EmittedEvent> want;
  // Start-up may already have sent events; the final comparison skips this many and looks only at
  // what the steps relayed.
  const size_t before = ports.events->Events().size();
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.before();
    // Cleared after the step's preparation, so that only tray calls caused by the three relays
    // below are counted.
    ports.tray->log.Clear();
    app->RelayEngineEvent(services::kEventSyncStatus, {{"accountId", std::string("a1")}, {"status", std::string("done")}});
    app->RelayEngineEvent(services::kEventSynced, {{"accountId", std::string("a1")}, {"newCount", int64_t{1}}});
    app->RelayEngineEvent(services::kEventNewArrivals, s.payload);
    want.push_back({services::kEventSyncStatus, R"({"accountId":"a1","status":"done"})"});
    want.push_back({services::kEventSynced, R"({"accountId":"a1","newCount":1})"});
    want.push_back({services::kEventNewArrivals, services::EventPayloadJSON(s.payload)});

    auto tray = ports.tray->log.Calls();
    // Two count updates, plus one notice where expected. The sync-status event must add no tray
    // call, or the count would be one higher.
    ASSERT_EQ(tray.size(), s.notice ? 3u : 2u);
    EXPECT_EQ(tray[0].rfind("UpdateUnread(", 0), 0u) << "mail:synced refreshes the count";
    EXPECT_EQ(tray[1].rfind("UpdateUnread(", 0), 0u) << "mail:new-arrivals too";
    if (s.notice) {
      auto get = [&](const char* k) { return std::get<std::string>(s.payload.at(k)); };
      EXPECT_EQ(tray[2], "ShowNewMail(" + std::to_string(std::get<int64_t>(s.payload.at("count"))) + "|" +
                             get("accountName") + "|" + get("accountEmail") + "|" + get("latestSubject") + ")");
    }
  }
  auto events = ports.events->Events();
  ASSERT_EQ(events.size(), before + want.size());
  EXPECT_EQ(std::vector<corvane::testing::EmittedEvent>(events.begin() + before, events.end()), want);
}

TEST_F(AppLifecycle, EventsBeforeThePageExistsAreDropped) {
  Make();
  // Before start-up there is no window and no page: nothing is sent and
  // nothing waits; the window is not even asked whether it is minimised.
  ports.window->minimised = true;
  // A positive count and a minimised window would bring a notice once App has started, so the
  // silence here is due to the missing start-up alone.
  app->RelayEngineEvent(services::kEventNewArrivals, {{"count", int64_t{4}}, {"latestSubject", std::string("x")}});
  EXPECT_TRUE(ports.events->Events().empty());
  EXPECT_TRUE(ports.window->log.Calls().empty());
  EXPECT_TRUE(ports.tray->log.Calls().empty());
}

TEST_F(AppLifecycle, CloseHidesToTheTrayUntilAQuit) {
  StorePreferences([](models::AppPreferences& p) { p.CloseToTray = true; });
  bool shell_closed = false;
  // Runs inside App's own call to the window's Quit, so App is entered again, up to a full
  // shut-down, before QuitApplication returns.
  ports.window->on_quit = [&] {
    // The shell: before-close again, and when it lets go, shut-down.
    if (!app->BeforeClose()) {
      shell_closed = true;
      app->Shutdown();
    }
  };
  Start();

  EXPECT_TRUE(app->BeforeClose());
  app->WindowClose();  // the page's close button
  EXPECT_FALSE(shell_closed);
  // One Hide for each of the two requests, and no Quit among them.
  EXPECT_EQ(ports.window->log.Calls(), (std::vector<std::string>{"Hide", "Hide"}));

  // Without a visible tray the window could not come back: it closes.
  ports.tray->available = false;
  EXPECT_FALSE(app->BeforeClose());
  ports.tray->available = true;

  // The preference is still on and the tray is back, the very state in which BeforeClose held the
  // window above. Only the explicit quit can make it let go now.
  app->QuitApplication();
  EXPECT_TRUE(shell_closed);
  EXPECT_TRUE(ports.window->log.Contains("Quit"));
  EXPECT_TRUE(ports.tray->log.Contains("Stop"));
  EXPECT_FALSE(app->HasStore());
  EXPECT_FALSE(app->BeforeClose());
}

TEST_F(AppLifecycle, WithoutCloseToTrayTheCloseButtonQuits) {
  StorePreferences([](models::AppPreferences& p) { p.CloseToTray = false; });
  Start();
  EXPECT_FALSE(app->BeforeClose());
  app->WindowClose();
  // The single entry comes from WindowClose; BeforeClose only answers and touches the window in no
  // way here.
  EXPECT_EQ(ports.window->log.Calls(), std::vector<std::string>{"Quit"});
}

TEST_F(AppLifecycle, BringToFrontRaisesTheWindowForAMoment) {
  Start();
  ports.window->minimised = true;
  app->BringToFront();
  // The window is released from the top later, so the test waits for that last call before it
  // compares the full sequence.
  ASSERT_TRUE(ports.window->log.WaitFor("SetAlwaysOnTop(false)"));
  EXPECT_EQ(ports.window->log.Calls(),
            (std::vector<std::string>{"Show", "Unminimise", "SetAlwaysOnTop(true)", "SetAlwaysOnTop(false)"}));
}

TEST_F(AppLifecycle, OnlyWebAndMailLinksOpen) {
  Make();
  // An accepted address is passed on trimmed but with its case kept, although the scheme is
  // matched without regard to case. "https:x" is refused for want of the "//", which a mail link
  // does not need.
  struct Case {
    const char* url;
    const char* opened;  // nullptr: refused
  } cases[] = {
      {"  HTTPS://Example.org/Path?q=1 \t", "HTTPS://Example.org/Path?q=1"},
      {"http://x.org", "http://x.org"},
      {"MailTo:li@example.org", "MailTo:li@example.org"},
      {"\u3000https://x.org\u3000", "https://x.org"},  // ideographic blanks are white space too
      {"ftp://x.org/file", nullptr},
      {"javascript:alert(1)", nullptr},
      {"file:///etc/passwd", nullptr},
      {"https:x", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ports.launcher->log.Clear();
    Status s = app->OpenExternalURL(c.url);
    if (c.opened) {
      EXPECT_TRUE(s.has_value()) << s.error().Text();
      EXPECT_EQ(ports.launcher->log.Calls(), std::vector<std::string>{std::string("OpenURL(") + c.opened + ")"});
    } else {
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().Text(), "unsupported external URL scheme");
      EXPECT_TRUE(ports.launcher->log.Calls().empty());
    }
  }
}

TEST_F(AppLifecycle, TrayActionsRunAsTasksOfTheirOwn) {
  Start();
  TrayActions actions = ports.tray->Actions();
  ASSERT_TRUE(actions.onCompose && actions.onOpen && actions.onQuit);
  const size_t before = ports.events->Events().size();
  actions.onCompose();
  // The tray callback returns before its work is done, hence the wait. Show is then checked
  // without one, which holds only if the window is shown before the event is sent.
  ASSERT_TRUE(ports.events->WaitForCount(before + 1));
  EXPECT_EQ(ports.events->Events().back(), (corvane::testing::EmittedEvent{"app:open-compose", "null"}));
  EXPECT_TRUE(ports.window->log.Contains("Show"));

  actions.onQuit();
  EXPECT_TRUE(ports.window->log.WaitFor("Quit"));
}

TEST_F(AppLifecycle, AutoSyncRunsOnlyWithAPositiveInterval) {
  for (int minutes : {0, -3, 5}) {
    SCOPED_TRACE(minutes);
    corvane::testing::TempDir dir;
    {
      // The inner block drops this store handle before App opens the same directory, so start-up
      // reads the interval just saved.
      auto store = store::MailStore::Open(dir.str());
      ASSERT_TRUE(store.has_value());
      auto prefs = (*store)->LoadPreferences();
      prefs.AutoSyncInterval = minutes;
      ASSERT_TRUE((*store)->SavePreferences(prefs).has_value());
    }
    AppOptions options;
    options.ports = ports.Ports();
    options.timings = timings;
    // The callback refers to dir, which is declared before the App and therefore outlives it.
    options.data_dir = [&] { return dir.str(); };
    auto one = App::Create(options);
    one->Startup(ShellContext{});
    EXPECT_EQ(one->AutoSyncRunning(), minutes > 0);
    one->Shutdown();
    EXPECT_FALSE(one->AutoSyncRunning()) << "shut-down ends the task";
  }
}

TEST_F(AppLifecycle, TheAutoSyncTaskFollowsTheIntervalOnEveryRestart) {
  StorePreferences([](models::AppPreferences& p) { p.AutoSyncInterval = 5; });
  Start();
  ASSERT_TRUE(app->AutoSyncRunning());

  // What a saved preference does: the interval is read again on restart.
  auto set_interval = [&](int minutes) {
    // A failed ASSERT in here leaves only the lambda, not the test. The new interval must be saved
    // before the restart, because the restart call itself carries no value.
    auto store = store::MailStore::Open(tmp.str());
    ASSERT_TRUE(store.has_value()) << store.error().Text();
    auto prefs = (*store)->LoadPreferences();
    prefs.AutoSyncInterval = minutes;
    ASSERT_TRUE((*store)->SavePreferences(prefs).has_value());
    ASSERT_TRUE((*store)->Close().has_value());
    AppTestAccess::RestartAutoSyncTimer(*app);
  };
  // A task ends on its own time, so stopping is polled; a started one must be visible as soon as
  // the restart returns.
  auto stops = [&] { return !app->AutoSyncRunning(); };
  set_interval(0);
  EXPECT_TRUE(Eventually(stops)) << "5 to 0 ends the running task";
  set_interval(3);
  EXPECT_TRUE(app->AutoSyncRunning());
  set_interval(4);  // a restart replaces the task, never adds a second one
  EXPECT_TRUE(app->AutoSyncRunning());
  // Polled because the replaced task may still be winding down beside the new one, which would
  // make the count 2 for a moment.
  EXPECT_TRUE(Eventually([&] { return AppTestAccess::AutoSyncTasks(*app) == 1; }));

  // Another data directory: the task of the engine that closes ends with it
  // and nothing restarts it on its own.
  corvane::testing::TempDir other;
  ASSERT_TRUE(AppTestAccess::OpenDataDir(*app, other.str()).has_value());
  EXPECT_TRUE(Eventually(stops));
}

}  // namespace
}  // namespace corvane::app
