// The pieces of undo that need no store or server: the delayed server change
// with its generations and per-account queues, the undo stack and the
// reminder parser.
#include "app/remote_changes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/snooze.h"
#include "app/undo_stack.h"
#include "services/sync/task_group.h"

namespace corvane::app {
namespace {

using namespace std::chrono_literals;

// What the jobs did, in order, with waits on it.
class Ran {
 public:
  // The inner block releases the mutex before the notify, so a woken waiter does not run straight
  // into a held lock.
  void Add(const std::string& what) {
    {
      std::lock_guard lock(mu_);
      done_.push_back(what);
    }
    cv_.notify_all();
  }
  std::vector<std::string> Done() {
    std::lock_guard lock(mu_);
    return done_;
  }
  // The condition is tested before any waiting, so work recorded earlier returns true at once.
  // False means the time ran out.
  bool WaitFor(const std::string& what, std::chrono::milliseconds within = 5s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, within, [&] { return std::find(done_.begin(), done_.end(), what) != done_.end(); });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> done_;
};

// A gate a job waits at until the test opens it.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // The wait is bounded, so a test that fails before opening the gate delays its job by 10 seconds
  // at most instead of hanging it.
  void Pass() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 10s, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Gives each test a task group to run changes on and a record of what ran. The jobs hold pointers
// to the fixture, so a test must not leave them running past its end.
class RemoteChangesTest : public ::testing::Test {
 protected:
  RemoteChanges::Spawner Spawner() {
    return [this](std::function<void(const Context&)> task) { return tasks.Spawn(std::move(task)); };
  }
  // Makes a change of a single job that records its name, after passing the gate if one is given.
  // Only the pointer is kept, so the gate must outlive the job.
  RemoteChange Job(const std::string& account, const std::string& what, Gate* gate = nullptr) {
    return {RemoteJob{account, [this, what, gate] {
                        if (gate) gate->Pass();
                        ran.Add(what);
                      }}};
  }

  services::TaskGroup tasks;
  Ran ran;
};

// Scheduling B releases A at once, while B waits out its own 300 ms. The limit of 250 ms for A
// lies below the delay, so A cannot pass by its timer.
TEST_F(RemoteChangesTest, OnlyTheNewestWaits) {
  RemoteChanges rc(Spawner(), 300ms);
  const auto start = std::chrono::steady_clock::now();
  const uint64_t a = rc.Schedule(Job("acc", "A"));
  const uint64_t b = rc.Schedule(Job("acc", "B"));
  // Generation 0 stands for an action that scheduled nothing, so a real one must differ from it.
  EXPECT_NE(a, 0u);
  EXPECT_GT(b, a);
  ASSERT_TRUE(ran.WaitFor("A"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms) << "A went on when B was scheduled";
  EXPECT_EQ(ran.Done(), std::vector<std::string>{"A"});
  EXPECT_TRUE(rc.Waiting());
  ASSERT_TRUE(ran.WaitFor("B"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_FALSE(rc.Waiting());
}

TEST_F(RemoteChangesTest, CancelTakesOnlyItsOwnGeneration) {
  RemoteChanges rc(Spawner(), 150ms);
  const uint64_t a = rc.Schedule(Job("acc", "A"));
  EXPECT_FALSE(rc.Cancel(0)) << "an action that scheduled nothing";
  EXPECT_FALSE(rc.Cancel(a + 1)) << "a generation never given";
  EXPECT_TRUE(rc.Waiting());
  EXPECT_TRUE(rc.Cancel(a));
  EXPECT_FALSE(rc.Cancel(a)) << "once only";

  const uint64_t b = rc.Schedule(Job("acc", "B"));
  const uint64_t c = rc.Schedule(Job("acc", "C"));  // B is on its way now
  EXPECT_FALSE(rc.Cancel(b)) << "B reached its queue";
  EXPECT_TRUE(rc.Cancel(c));
  // Flush waits for B, which had already left for its queue when the cancel came.
  ASSERT_TRUE(rc.Flush(5s));
  ASSERT_TRUE(tasks.WaitIdle(5s)) << "the cancelled timers ended";
  EXPECT_EQ(ran.Done(), std::vector<std::string>{"B"});
}

// QueueNow skips the delay, so the 10 seconds play no part. The closed gate holds the first job of
// one account and thereby shows which other jobs depend on it.
TEST_F(RemoteChangesTest, OneAccountInOrderOthersBeside) {
  RemoteChanges rc(Spawner(), 10s);
  Gate first;
  rc.QueueNow(Job("acc", "move", &first));
  rc.QueueNow(Job("acc", "restore"));
  rc.QueueNow(Job("other", "other account"));
  ASSERT_TRUE(ran.WaitFor("other account")) << "another account does not wait";
  EXPECT_FALSE(ran.WaitFor("restore", 100ms)) << "the restore waits for the move";
  first.Open();
  ASSERT_TRUE(rc.Flush(5s));
  EXPECT_EQ(ran.Done(), (std::vector<std::string>{"other account", "move", "restore"}));
}

// The delay of 10 seconds is longer than the 5 seconds Flush may take, so B can finish in time
// only if Flush sends it early.
TEST_F(RemoteChangesTest, FlushSendsTheWaitingChangeAndJoinsTheStartedOnes) {
  RemoteChanges rc(Spawner(), 10s);
  Gate slow;
  rc.Schedule(Job("acc", "A", &slow));
  rc.Schedule(Job("acc", "B"));  // A starts and blocks
  // Opens the gate while Flush is most likely already waiting. The checks up to the join are
  // EXPECTs, so the join is always reached; destroying a joinable thread would end the process.
  std::thread opener([&] {
    std::this_thread::sleep_for(100ms);
    slow.Open();
  });
  EXPECT_TRUE(rc.Flush(5s));
  EXPECT_EQ(ran.Done(), (std::vector<std::string>{"A", "B"})) << "both ran before Flush returned";
  opener.join();

  Gate never;
  rc.QueueNow(Job("acc", "stuck", &never));
  // A Flush that times out leaves the job in place, and the next one can still wait for it. The
  // gate has to open before it goes out of scope.
  EXPECT_FALSE(rc.Flush(50ms)) << "the bound holds";
  never.Open();
  EXPECT_TRUE(rc.Flush(5s));
}

TEST_F(RemoteChangesTest, StoppingTheTasksSendsTheWaitingChange) {
  RemoteChanges rc(Spawner(), 60s);
  rc.Schedule(Job("acc", "A"));
  // The change would wait 60 seconds, so finishing within 5 shows that stopping sends it early
  // rather than dropping it.
  ASSERT_TRUE(tasks.StopAndJoin(5s));
  EXPECT_EQ(ran.Done(), std::vector<std::string>{"A"});
  // With no task left to run them, changes run in the caller.
  rc.Schedule(Job("acc", "B"));
  rc.QueueNow(Job("acc", "C"));
  EXPECT_EQ(ran.Done(), (std::vector<std::string>{"A", "B", "C"}));
}

// A cancel racing the timer either takes the change (it never runs) or finds
// it gone (it runs once): never both, never neither.
TEST_F(RemoteChangesTest, CancelAgainstTheTimerIsOneOrTheOther) {
  RemoteChanges rc(Spawner(), 1ms);
  std::atomic<int> runs{0};
  int cancelled = 0;
  const int rounds = 300;
  for (int i = 0; i < rounds; ++i) {
    uint64_t gen = rc.Schedule({RemoteJob{"acc", [&] { ++runs; }}});
    // Two rounds in three sleep for 0 to 1800 microseconds around the 1 ms timer, for example 300
    // at i = 1 and 1200 at i = 4, so cancels fall on both sides of it.
    if (i % 3) std::this_thread::sleep_for(std::chrono::microseconds(300 * (i % 7)));
    if (rc.Cancel(gen)) ++cancelled;
    // Settles the round before the next begins, so a late run cannot be missed by the final sum.
    ASSERT_TRUE(rc.Flush(5s));
  }
  EXPECT_EQ(runs.load() + cancelled, rounds);
}

// The accounts b, a, b, c give three jobs: b with m0 and m2, then a, then c. Messages keep their
// order inside a group.
TEST(PerAccount, GroupsKeepTheOrderOfFirstAppearance) {
  std::vector<models::MailMessage> msgs(4);
  const char* accounts[] = {"b", "a", "b", "c"};
  for (size_t i = 0; i < msgs.size(); ++i) {
    msgs[i].ID = "m" + std::to_string(i);
    msgs[i].AccountID = accounts[i];
  }
  std::vector<std::string> seen;
  RemoteChange change = PerAccount(msgs, [&](const std::vector<models::MailMessage>& group) {
    std::string ids;
    for (const auto& m : group) ids += m.ID;
    seen.push_back(group.front().AccountID + ":" + ids);
  });
  ASSERT_EQ(change.size(), 3u);
  for (auto& job : change) job.run();
  EXPECT_EQ(seen, (std::vector<std::string>{"b:m0m2", "a:m1", "c:m3"}));
  EXPECT_EQ(change[0].account_id, "b");
  EXPECT_TRUE(PerAccount({}, [](const auto&) {}).empty());
}

// Thirteen pushes leave entries 2 to 13. Twelve pops return them newest first, and the next one
// finds nothing.
TEST(UndoStack, KeepsTheNewestTwelve) {
  UndoStack stack;
  EXPECT_EQ(stack.NewestDescription(), "");
  for (int i = 1; i <= 13; ++i) stack.Push(UndoEntry{"entry " + std::to_string(i), {}, "", "archive", 0});
  EXPECT_EQ(stack.Size(), 12u);
  EXPECT_EQ(stack.NewestDescription(), "entry 13");
  for (int i = 13; i >= 2; --i) {
    auto e = stack.Pop();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Description, "entry " + std::to_string(i));
  }
  EXPECT_FALSE(stack.Pop().has_value()) << "the first entry was dropped";
  stack.Push(UndoEntry{"x", {}, "", "trash", 7});
  stack.Clear();
  EXPECT_EQ(stack.Size(), 0u);
}

TEST(ParseSnoozeUntil, Table) {
  // A result of 0 means the text was not accepted. The accepted rows all name the same instant:
  // 20:00 at -05:00 on 30 April is 01:00 UTC on 1 May, as is 09:00 at +08:00.
  struct Row {
    const char* text;
    int64_t want;
  } rows[] = {
      {"2026-05-01T09:00:00+08:00", 1777597200},  // 01:00 UTC
      {"2026-05-01T01:00:00Z", 1777597200},
      {"2026-05-01T09:00:00.999+08:00", 1777597200},  // the fraction is dropped
      {"2026-04-30T20:00:00-05:00", 1777597200},
      {"", 0},
      {"   ", 0},
      {"明天", 0},
      {"tomorrow 9am", 0},
      {" 2026-05-01T09:00:00+08:00", 0},  // read as given
      {"2026-05-01T09:00:00+08:00 ", 0},
      {"2026-05-01", 0},
      {"2026-05-01T09:00:00", 0},  // no zone
      {"2026-02-30T09:00:00Z", 0},
      {"2026-05-01T25:00:00Z", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(ParseSnoozeUntil(r.text), r.want);
  }
}

}  // namespace
}  // namespace corvane::app
