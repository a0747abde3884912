// IDLE watchers and the quick inbox synchronisation: a delivery during
// IDLE is pushed, a dropped session is survived, stopping leaves no
// session and no running watcher, a server that refuses IDLE ends only its
// own watcher, the back-off between refused connections, and a Microsoft
// account's watcher giving way to a full synchronisation.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "services/sync/sync_test_support.h"
#include "support/scripted_server.h"

namespace corvane::services {
namespace {

using namespace std::chrono_literals;
using corvane::testing::ScriptedServer;
using testing::ChunkLine;
using testing::Eventually;
using testing::StatusLine;
using S = ScriptedServer;

EngineOptions FastIdle() {
  EngineOptions o;
  o.idle.backoff_first = 200ms;
  o.idle.backoff_max = 1s;
  o.idle.before_quick_sync = 50ms;
  o.idle.after_preemption = 100ms;
  return o;
}

class IdleTest : public testing::SyncTest {
 protected:
  IdleTest() : SyncTest(FastIdle()) {}
  ~IdleTest() override { h.engine->StopIdleWatchers(); }

  // Waits until at least connections sessions were opened and the newest
  // one has sent IDLE.
  bool NewestInIdle(int connections) {
    return Eventually([&] {
      auto lines = proxy.Lines();
      if (static_cast<int>(lines.size()) < connections) return false;
      for (const auto& l : lines.back()) {
        if (l.ends_with(" IDLE")) return true;
      }
      return false;
    });
  }
  std::string Arrivals(int count, const std::string& subject) {
    return R"(mail:new-arrivals {"accountEmail":")" + box.user() + R"(","accountId":"acc","count":)" +
           std::to_string(count) + R"(,"latestSubject":")" + subject + R"("})";
  }
  bool Logged(const std::string& user) {
    std::string out;
    dc.Doveadm("who '" + user + "'", &out);
    return out.find(user) != std::string::npos;
  }
};

TEST_F(IdleTest, DeliveryDuringIdleIsPushedAndAKickIsSurvived) {
  testing::FillMailbox(dc, box, "INBOX", 2, "old");
  EXPECT_EQ(SyncOK(), 2);
  h.engine->StartIdleWatchers();
  h.engine->StartIdleWatchers();  // one watcher per account
  EXPECT_EQ(SyncEngineTestAccess(*h.engine).IdleWatcherAccounts(), std::vector<std::string>{"acc"});
  ASSERT_TRUE(NewestInIdle(proxy.Connections()));
  events.Take();

  box.Deliver("INBOX", testing::TestMessage("pushed", "Hello from IDLE"));
  ASSERT_TRUE(events.WaitFor("mail:new-arrivals"));
  EXPECT_EQ(events.Take(),
            (std::vector<std::string>{ChunkLine(1), StatusLine("done"), Arrivals(1, "Hello from IDLE")}));
  EXPECT_EQ(Stored("INBOX").size(), 3u);
  // The quick synchronisation asked only for UIDs above the highest stored.
  EXPECT_EQ(proxy.CountLinesWith("UID SEARCH UID 3:*"), 1);

  int connections = proxy.Connections();
  ASSERT_EQ(dc.Doveadm("kick '" + box.user() + "'"), 0);
  // A new session after the back-off, in IDLE again.
  ASSERT_TRUE(NewestInIdle(connections + 1));
  box.Deliver("INBOX", testing::TestMessage("after-kick", "Still pushed"));
  ASSERT_TRUE(events.WaitFor("Still pushed"));
}

TEST_F(IdleTest, StoppingJoinsTheWatchersAndLeavesNoSession) {
  EXPECT_EQ(SyncOK(), 0);
  h.engine->StartIdleWatchers();
  ASSERT_TRUE(NewestInIdle(proxy.Connections()));
  ASSERT_TRUE(Logged(box.user()));
  // The watcher is busy in a quick synchronisation (its notification takes
  // a while) when it is told to stop: the stop waits until it is done.
  std::promise<void> busy;
  std::atomic<bool> done{false};
  events.SetHook([&](const std::string& line) {
    if (line != ChunkLine(1)) return;
    busy.set_value();
    std::this_thread::sleep_for(300ms);
    done = true;
  });
  box.Deliver("INBOX", testing::TestMessage("busy", "Busy"));
  busy.get_future().wait();
  h.engine->StopIdleWatchers();
  EXPECT_TRUE(done) << "StopIdleWatchers returned while its watcher still ran";
  EXPECT_TRUE(SyncEngineTestAccess(*h.engine).IdleWatcherAccounts().empty());
  EXPECT_TRUE(Eventually([&] { return SyncEngineTestAccess(*h.engine).RunningTasks() == 0; }));
  EXPECT_TRUE(Eventually([&] { return !Logged(box.user()); }, 5000ms));

  // Started again, and stopped for one account only.
  events.SetHook(nullptr);
  int connections = proxy.Connections();
  h.engine->StartIdleWatchers();
  ASSERT_TRUE(NewestInIdle(connections + 1));
  h.engine->StopIdleWatcher("acc");
  EXPECT_TRUE(SyncEngineTestAccess(*h.engine).IdleWatcherAccounts().empty());
  EXPECT_TRUE(Eventually([&] { return SyncEngineTestAccess(*h.engine).RunningTasks() == 0; }));
}

// A server that answers IDLE with NO, then (on the watcher started in its
// place) one that stays in IDLE.
std::vector<std::vector<S::Step>> RefusingThenIdling() {
  auto signed_in = [](std::vector<S::Step> tail) {
    std::vector<S::Step> steps = {S::Send("* OK ready\r\n"), S::Expect("U0001 LOGIN \"me\" \"pw\""),
                                  S::Send("U0001 OK done\r\n"), S::Expect("U0002 EXAMINE \"INBOX\""),
                                  S::Send("* 0 EXISTS\r\n* OK [UIDVALIDITY 1] ok\r\nU0002 OK done\r\n"),
                                  S::Expect("U0003 IDLE")};
    steps.insert(steps.end(), tail.begin(), tail.end());
    return steps;
  };
  return {signed_in({S::Send("U0003 NO IDLE is not allowed here\r\n"), S::Expect("U0004 LOGOUT"),
                     S::Send("* BYE bye\r\nU0004 OK done\r\n"), S::AwaitClose()}),
          signed_in({S::Send("+ idling\r\n"), S::AwaitClose()})};
}

TEST(IdleRefused, AWatcherRefusedIdleRemovesOnlyItself) {
  auto server = ScriptedServer::Several(RefusingThenIdling());
  testing::EngineHarness h(FastIdle());
  auto account = testing::PlainAccount("acc", "me", server->port());
  ASSERT_TRUE(h.store->UpsertAccount(account));
  ASSERT_TRUE(h.vault->SavePassword("acc", "pw"));
  // When the refused watcher reports that it stops, the account's watcher
  // is replaced from that same task (it must not wait for itself): the
  // refused one then must not remove its successor.
  bool replaced = false;
  h.log->SetHook([&](const std::string& line) {
    if (replaced || line.find("refuses IDLE") == std::string::npos) return;
    replaced = true;
    h.engine->StopIdleWatcher("acc");
    h.engine->StartIdleWatchers();
  });
  h.engine->StartIdleWatchers();
  ASSERT_TRUE(Eventually([&] { return server->Received().size() >= 6; }));
  EXPECT_TRUE(replaced);
  EXPECT_FALSE(h.log->Has("still running")) << "the watcher waited for itself";
  EXPECT_EQ(SyncEngineTestAccess(*h.engine).IdleWatcherAccounts(), std::vector<std::string>{"acc"});
  h.engine->StopIdleWatchers();
  EXPECT_EQ(server->Finish(), "");
  // The refused watcher's own task may still be on its way out.
  EXPECT_TRUE(Eventually([&] { return SyncEngineTestAccess(*h.engine).RunningTasks() == 0u; }));
}

TEST(IdleRefused, AServerThatRefusesIdleEndsTheWatcherForGood) {
  auto server = ScriptedServer::Several({RefusingThenIdling()[0]});
  testing::EngineHarness h(FastIdle());
  auto account = testing::PlainAccount("acc", "me", server->port());
  ASSERT_TRUE(h.store->UpsertAccount(account));
  ASSERT_TRUE(h.vault->SavePassword("acc", "pw"));
  h.engine->StartIdleWatchers();
  ASSERT_TRUE(Eventually([&] { return SyncEngineTestAccess(*h.engine).IdleWatcherAccounts().empty(); }));
  EXPECT_EQ(server->Finish(), "");  // no second connection
  EXPECT_TRUE(Eventually([&] { return SyncEngineTestAccess(*h.engine).RunningTasks() == 0; }));
}

TEST(IdleBackoffSchedule, RefusedConnectionsAreRetriedWithDoublingWaits) {
  std::vector<std::vector<S::Step>> refusals(6, std::vector<S::Step>{S::Close()});
  auto server = ScriptedServer::Several(refusals);
  EngineOptions o = FastIdle();
  o.idle.backoff_first = 50ms;
  o.idle.backoff_max = 400ms;
  testing::EngineHarness h(o);
  auto account = testing::PlainAccount("acc", "me", server->port());
  ASSERT_TRUE(h.store->UpsertAccount(account));
  ASSERT_TRUE(h.vault->SavePassword("acc", "pw"));
  h.engine->StartIdleWatchers();
  ASSERT_TRUE(Eventually([&] { return server->AcceptTimes().size() == 6; }));
  h.engine->StopIdleWatchers();
  auto at = server->AcceptTimes();
  const std::chrono::milliseconds waits[] = {50ms, 100ms, 200ms, 400ms, 400ms};
  for (size_t i = 1; i < at.size(); ++i) {
    auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(at[i] - at[i - 1]);
    EXPECT_GE(gap, waits[i - 1] - 5ms) << "before attempt " << i;
    EXPECT_LT(gap, waits[i - 1] + 400ms) << "before attempt " << i;
  }
}

TEST_F(IdleTest, MicrosoftWatcherGivesWayToAFullSynchronisation) {
  account.ProviderID = "outlook";
  ASSERT_TRUE(h.store->UpsertAccount(account));
  testing::FillMailbox(dc, box, "INBOX", 1, "ms");
  EXPECT_EQ(SyncOK(), 1);
  int connections = proxy.Connections();
  h.engine->StartIdleWatchers();
  ASSERT_TRUE(NewestInIdle(connections + 1));

  // The synchronisation takes the gate and closes the IDLE connection
  // before it signs in; the watcher comes back once the gate is free.
  EXPECT_EQ(SyncOK(), 0);
  ASSERT_TRUE(NewestInIdle(connections + 3));
  EXPECT_EQ(proxy.Connections(), connections + 3);
  events.Take();
  box.Deliver("INBOX", testing::TestMessage("ms2", "For Outlook"));
  ASSERT_TRUE(events.WaitFor("mail:new-arrivals"));
  EXPECT_EQ(events.Take(), (std::vector<std::string>{ChunkLine(1), StatusLine("done"), Arrivals(1, "For Outlook")}));
  // One working connection at a time, the watcher's included.
  EXPECT_EQ(proxy.MostOpenAtOnce(), 1);
}

}  // namespace
}  // namespace corvane::services
