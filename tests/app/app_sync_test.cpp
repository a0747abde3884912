// App's background synchronisations with the real engine against the
// Dovecot the tests start: the first synchronisation after start, the
// auto-sync timer and its restart when the interval changes, the engine's
// events on their way to the page and the tray, and shut-down while a
// synchronisation hangs on a silent server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/app.h"
#include "app_support.h"
#include "security/vault.h"
#include "services/sync/engine_test_support.h"
#include "services/sync/events.h"
#include "store/mail_store.h"
#include "support/dovecot.h"
#include "support/loopback.h"

namespace corvane::app {
namespace {

using corvane::testing::Dovecot;
using corvane::testing::EmittedEvent;
using services::testing::Eventually;
using services::testing::PlainAccount;

std::string Mail(int n) {
  return "From: Li <li@example.org>\r\nTo: u@example.org\r\nSubject: note " + std::to_string(n) +
         "\r\nDate: Mon, 5 Jan 2026 09:30:00 +0800\r\nMessage-ID: <n" + std::to_string(n) +
         "@example.org>\r\n\r\nhello\r\n";
}

// A server that accepts connections (the kernel completes them) and never
// says a word: a synchronisation with it waits for the greeting until its
// context ends.
class SilentServer {
 public:
  SilentServer() : fd_(corvane::testing::ListenLoopback(&port_)) {}
  ~SilentServer() { ::close(fd_); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int port() const { return port_; }

 private:
  int port_ = 0;
  int fd_;
};

class AppSync : public testing::AppFixture {
 protected:
  // A real account and its password in the data directory before App opens it.
  void AddAccount(const models::MailAccount& account, const std::string& password) {
    auto store = store::MailStore::Open(tmp.str());
    ASSERT_TRUE(store.has_value()) << store.error().Text();
    ASSERT_TRUE((*store)->UpsertAccount(account).has_value());
    ASSERT_TRUE((*store)->Close().has_value());
    auto vault = security::NewVault(tmp.str());
    ASSERT_TRUE(vault.has_value()) << vault.error().Text();
    ASSERT_TRUE((*vault)->SavePassword(account.ID, password).has_value());
  }
  // The events of one name whose payload contains a text, in order.
  std::vector<EmittedEvent> Matching(const std::string& name, const std::string& contains = "") {
    std::vector<EmittedEvent> out;
    for (auto& e : ports.events->Events()) {
      if (e.name == name && e.payload.find(contains) != std::string::npos) out.push_back(std::move(e));
    }
    return out;
  }
  std::string Names() {
    std::string out;
    for (const auto& e : ports.events->Events()) out += e.name + " " + e.payload + "\n";
    return out;
  }
};

TEST_F(AppSync, TheFirstSynchronisationRunsAfterStartAndReachesThePageAndTheTray) {
  Dovecot& dovecot = Dovecot::Shared();
  const std::string user = dovecot.NewUser("pw", "first");
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(dovecot.Deliver(user, "INBOX", Mail(i)));
  AddAccount(PlainAccount("acc-1", user, dovecot.imap_port()), "pw");
  Start({"--hidden"});  // hidden to the tray: new mail shows the notice
  ASSERT_TRUE(Eventually([&] { return !Matching(services::kEventNewArrivals).empty(); })) << Names();

  // The page got the engine's events as the engine sent them: the run
  // starts with "syncing" and ends with "done", the closing "mail:synced"
  // and the arrivals, in that order.
  auto events = ports.events->Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(),
            (EmittedEvent{"mail:sync-status", R"({"accountId":"acc-1","error":"","status":"syncing"})"}));
  size_t done = events.size(), synced = events.size(), arrivals = events.size();
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].name == services::kEventSyncStatus && events[i].payload.find("\"done\"") != std::string::npos &&
        done == events.size()) {
      done = i;
    }
    if (events[i].name == services::kEventSynced && i > done && synced == events.size()) synced = i;
    if (events[i].name == services::kEventNewArrivals && arrivals == events.size()) arrivals = i;
  }
  ASSERT_LT(done, events.size()) << Names();
  EXPECT_EQ(synced, done + 1) << Names();
  EXPECT_EQ(arrivals, done + 2) << Names();
  EXPECT_NE(events[arrivals].payload.find("\"count\":3"), std::string::npos) << events[arrivals].payload;
  EXPECT_NE(events[arrivals].payload.find("\"latestSubject\":\"note "), std::string::npos);

  EXPECT_TRUE(ports.tray->log.WaitFor("UpdateUnread(3)"));
  bool notice = false;
  for (const auto& call : ports.tray->log.Calls()) {
    notice = notice || call.rfind("ShowNewMail(3|acc-1|" + user + "|note ", 0) == 0;
  }
  EXPECT_TRUE(notice) << "the window is hidden: the tray shows the new mail";
}

TEST_F(AppSync, NewMailWhileTheWindowIsShownShowsNoNotice) {
  Dovecot& dovecot = Dovecot::Shared();
  const std::string user = dovecot.NewUser("pw", "shown");
  ASSERT_TRUE(dovecot.Deliver(user, "INBOX", Mail(1)));
  AddAccount(PlainAccount("acc-2", user, dovecot.imap_port()), "pw");
  Start();
  ASSERT_TRUE(Eventually([&] { return !Matching(services::kEventNewArrivals).empty(); })) << Names();
  EXPECT_TRUE(ports.tray->log.WaitFor("UpdateUnread(1)"));
  for (const auto& call : ports.tray->log.Calls()) EXPECT_EQ(call.rfind("ShowNewMail(", 0), std::string::npos);
}

TEST_F(AppSync, TheAutoSyncTimerSynchronisesEveryPeriodUntilTurnedOff) {
  Dovecot& dovecot = Dovecot::Shared();
  const std::string user = dovecot.NewUser("pw", "timer");
  AddAccount(PlainAccount("acc-t", user, dovecot.imap_port()), "pw");
  StorePreferences([](models::AppPreferences& p) { p.AutoSyncInterval = 1; });
  timings.first_sync_delay = std::chrono::hours(1);  // only the timer synchronises
  timings.auto_sync_minute = std::chrono::milliseconds(200);
  Start();
  ASSERT_TRUE(app->AutoSyncRunning());
  ASSERT_TRUE(Eventually([&] { return Matching(services::kEventSyncStatus, "\"done\"").size() >= 3; })) << Names();

  // Auto-sync turned off: the restart ends the task and no tick follows.
  auto store = store::MailStore::Open(tmp.str());
  ASSERT_TRUE(store.has_value()) << store.error().Text();
  auto prefs = (*store)->LoadPreferences();
  prefs.AutoSyncInterval = 0;
  ASSERT_TRUE((*store)->SavePreferences(prefs).has_value());
  AppTestAccess::RestartAutoSyncTimer(*app);
  EXPECT_TRUE(Eventually([&] { return !app->AutoSyncRunning(); }));
  const size_t runs = Matching(services::kEventSyncStatus, "syncing").size();
  EXPECT_FALSE(Eventually([&] { return Matching(services::kEventSyncStatus, "syncing").size() > runs; },
                          std::chrono::milliseconds(700)))
      << "no synchronisation after the timer stopped";
  (void)(*store)->Close();

  app->Shutdown();
  EXPECT_FALSE(app->AutoSyncRunning());
}

TEST_F(AppSync, ShutDownWithASynchronisationRunningEndsWithinItsBound) {
  SilentServer silent;
  AddAccount(PlainAccount("acc-s", "nobody", silent.port()), "pw");
  timings.first_sync_delay = std::chrono::milliseconds(0);
  timings.task_stop_bound = std::chrono::seconds(5);
  Start();
  ASSERT_TRUE(Eventually([&] { return !Matching(services::kEventSyncStatus, "syncing").empty(); })) << Names();
  ASSERT_TRUE(Matching(services::kEventSyncStatus, "\"status\":\"error\"").empty()) << "still waiting for a greeting: " << Names();
  const auto begun = std::chrono::steady_clock::now();
  app->Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, timings.task_stop_bound);
  EXPECT_FALSE(app->HasStore());
  EXPECT_TRUE(ports.tray->log.Contains("Stop"));
}

}  // namespace
}  // namespace corvane::app
