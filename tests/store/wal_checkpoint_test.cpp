// The write-ahead log folded back in the background: commits never copy it
// into the database file themselves, and the log stays bounded however the
// writes come. Seen from the files: in WAL mode only a checkpoint writes the
// database file, so DatabaseWriteWatch tells which thread checkpointed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/database_users.h"
#include "store/sqlite/database.h"
#include "store/wal_checkpointer.h"
#include "support/child_test.h"
#include "support/database_write_watch.h"
#include "support/store_fixture.h"

namespace corvane::store {
namespace {

namespace fs = std::filesystem;
using corvane::testing::ChildTest;
using corvane::testing::DatabaseWriteWatch;
using corvane::testing::TempDir;
using testing::Account;
using testing::Folder;
using testing::OpenStore;
using testing::RawFile;

constexpr auto kDeadline = std::chrono::seconds(30);
constexpr int64_t kFrameBytes = 4096 + 24;  // a page and its frame header

int64_t LogFrames(const std::string& db_path) {
  std::error_code ec;
  auto size = fs::file_size(db_path + "-wal", ec);
  return ec || size < 32 ? 0 : (static_cast<int64_t>(size) - 32) / kFrameBytes;
}

// A connection that writes as the store's does (WAL, NORMAL syncs, each
// commit under the exclusive lock, taken after giving way) and reports its commits to the
// checkpointer; a commit of n rows writes some n pages.
class LogWriter {
 public:
  LogWriter(const std::string& path, std::shared_mutex& writes) : writes_(writes) {
    auto db = sqlite::Database::Open(path);
    EXPECT_TRUE(db.has_value());
    if (db) db_ = std::move(*db);
    EXPECT_TRUE(db_.ExecScript("PRAGMA busy_timeout = 5000; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                               "CREATE TABLE IF NOT EXISTS pages (b BLOB);"));
  }
  sqlite3* handle() const { return db_.handle(); }
  void Commit(int rows, WALCheckpointer& checkpointer) {
    checkpointer.GiveWay();
    std::unique_lock lock(writes_);
    auto done = db_.Run(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO pages SELECT randomblob(4000) FROM n",
        rows);
    ASSERT_TRUE(done) << done.error().Text();
  }

 private:
  std::shared_mutex& writes_;
  sqlite::Database db_;
};

std::unique_ptr<WALCheckpointer> StartCheckpointer(const std::string& path, std::shared_mutex& writes,
                                                   CheckpointMarks marks) {
  auto started = WALCheckpointer::Start(path, writes, marks);
  EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().Text());
  return started ? std::move(*started) : nullptr;
}

// A LogWriter on a fresh file, its commits watched by a checkpointer with
// the given marks (null when it could not start).
struct WatchedLog {
  explicit WatchedLog(CheckpointMarks marks)
      : path((tmp / "t.db").string()), writer(path, writes), checkpointer(StartCheckpointer(path, writes, marks)) {
    if (checkpointer) checkpointer->Watch(writer.handle());
  }
  TempDir tmp;
  const std::string path;
  std::shared_mutex writes;
  LogWriter writer;
  std::unique_ptr<WALCheckpointer> checkpointer;
};

// Commit after commit with no pause: each begins before the passive
// checkpoint of the one before has caught up, so only the checkpoint at the
// hard mark lets the log start again.
TEST(BackgroundCheckpoint, LogOfAWriterThatNeverPausesStaysNearTheHardMark) {
  const CheckpointMarks marks{.soft_frames = 64, .hard_frames = 512, .quiet = std::chrono::hours(1)};
  WatchedLog log(marks);
  ASSERT_TRUE(log.checkpointer);

  constexpr int kCommits = 300, kRows = 40;  // 12,000 pages: 23 times the hard mark
  int64_t peak = 0;
  for (int i = 0; i < kCommits; ++i) {
    log.writer.Commit(kRows, *log.checkpointer);
    peak = std::max(peak, LogFrames(log.path));
  }
  EXPECT_LE(peak, marks.hard_frames + 2 * kRows);
  log.checkpointer->Stop();
  RawFile raw(log.path);
  EXPECT_EQ(raw.Count("pages"), kCommits * kRows);
}

// Small commits with pauses: each pause folds the log back completely, and
// the next commit writes the log from its start again, so it never grows.
TEST(BackgroundCheckpoint, QuietMomentFoldsTheLogAndItIsUsedAgainFromItsStart) {
  DatabaseWriteWatch watch;
  WatchedLog log({.soft_frames = 1 << 30, .hard_frames = 1 << 30, .quiet = std::chrono::milliseconds(20)});
  ASSERT_TRUE(log.checkpointer);

  const auto self = std::this_thread::get_id();
  int64_t first_size = 0;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const int folded = watch.WritesByOthers(self);
    log.writer.Commit(30, *log.checkpointer);
    ASSERT_TRUE(watch.WaitForWritesByOthers(self, folded, kDeadline)) << "no checkpoint after the pause";
    (void)log.checkpointer->HoldOff();  // the checkpoint under way has ended
    const int64_t size = LogFrames(log.path);
    if (round == 0) first_size = size;
    EXPECT_EQ(size, first_size);
  }
  EXPECT_GE(first_size, 30);
}

// A background writer of the store waiting for the checkpoint at the hard
// mark ends its wait as soon as the store stops, with the checkpoint still
// under way; one that is not stopped goes on once the checkpoint ends.
TEST(BackgroundCheckpoint, AStoppedBackgroundWriterEndsItsWaitAtTheHardMark) {
  DatabaseWriteWatch watch;
  WatchedLog log({.soft_frames = 64, .hard_frames = 512, .quiet = std::chrono::hours(1)});
  ASSERT_TRUE(log.checkpointer);
  WALCheckpointer* checkpointer = log.checkpointer.get();

  watch.HoldNextWrite(std::this_thread::get_id());
  log.writer.Commit(600, *checkpointer);
  ASSERT_TRUE(watch.WaitUntilHeld(kDeadline)) << "no checkpoint at the hard mark";
  EXPECT_TRUE(checkpointer->WritesWait());
  std::stop_source stopping, going_on;
  auto stopped = std::async(std::launch::async, [&] { return checkpointer->GiveWay(stopping.get_token()); });
  auto waiting = std::async(std::launch::async, [&] { return checkpointer->GiveWay(going_on.get_token()); });
  stopping.request_stop();
  if (stopped.wait_for(kDeadline) != std::future_status::ready) {
    ADD_FAILURE() << "a stopped writer waited for the checkpoint";
    watch.Release();
  }
  EXPECT_FALSE(stopped.get());
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "a writer went on beside the checkpoint at the hard mark";

  watch.Release();
  EXPECT_TRUE(waiting.get());
  EXPECT_FALSE(checkpointer->WritesWait());
}

// A folder in memory where there is one: for cases about locks, where a sync
// of a checkpoint on a busy disk can take longer than a store keeps trying,
// and for cases that fill a store only to reach the hard mark.
fs::path MemoryTemp() {
  std::error_code ec;
  return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

models::MailFolder Inbox() { return Folder("a1", "INBOX"); }

// Chunks of 50 messages with bodies of 16 KiB: some 220 pages each.
std::vector<models::MailMessage> Chunk(int number) {
  std::vector<models::MailMessage> chunk;
  for (int i = 0; i < 50; ++i) {
    auto m = testing::Message(Inbox(), static_cast<uint32_t>(number * 50 + i + 1));
    m.TextBody = std::string(16 * 1024, static_cast<char>('a' + (i % 26)));
    m.IsBodyLoaded = true;
    chunk.push_back(std::move(m));
  }
  return chunk;
}

void PrepareStore(MailStore& store) {
  ASSERT_TRUE(store.UpsertAccount(Account("a1")));
  ASSERT_TRUE(store.UpsertFolders({Inbox()}));
}

// A long synchronisation, written by this store or by the other program's
// store with this one open: no commit checkpoints (the writing thread never
// writes the database file), the checkpointer does, and the log stays within
// a few chunks of the hard mark.
TEST(BackgroundCheckpoint, StoreCommitsNeverCheckpointAndTheLogStaysBounded) {
  struct Case {
    const char* name;
    bool other_program_writes;
  };
  const Case cases[] = {{"this store writes", false}, {"the other program writes", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseWriteWatch watch;
    TempDir tmp;
    auto store = OpenStore(tmp.str());
    ASSERT_TRUE(store);
    std::unique_ptr<MailStore> other;
    MailStore* writer = store.get();
    if (c.other_program_writes) {
      other = OpenStore(tmp.str());
      ASSERT_TRUE(other);
      writer = other.get();
    }
    PrepareStore(*writer);

    const auto self = std::this_thread::get_id();
    const int written_before = watch.WritesBy(self);
    const int hard = CheckpointMarks{}.hard_frames;
    constexpr int kChunks = 60;  // about 13,000 pages
    int64_t peak = 0;
    for (int i = 0; i < kChunks; ++i) {
      ASSERT_TRUE(writer->UpsertMessages(Chunk(i)));
      peak = std::max(peak, LogFrames(store->DBPath()));
    }
    EXPECT_EQ(watch.WritesBy(self), written_before) << "a commit checkpointed";
    EXPECT_GT(watch.WritesByOthers(self), 0);
    EXPECT_GT(peak, 1000);
    EXPECT_LE(peak, hard + 1000);
    RawFile raw(store->DBPath());
    EXPECT_EQ(raw.Count("messages"), kChunks * 50);
  }
}

// n messages with HTML bodies of 64 KiB (some 16 pages each), which the
// search index leaves alone: commits that grow the log fast.
std::vector<models::MailMessage> BigMessages(uint32_t first_uid, int n) {
  std::vector<models::MailMessage> batch;
  for (int i = 0; i < n; ++i) {
    auto m = testing::Message(Inbox(), first_uid + static_cast<uint32_t>(i));
    m.HTMLBody = std::string(64 * 1024, static_cast<char>('a' + (i % 26)));
    m.IsBodyLoaded = true;
    batch.push_back(std::move(m));
  }
  return batch;
}

// Messages in one commit of HoldTheCheckpointAtTheHardMark: some 9,600 pages.
constexpr int kBig = 600;

// Prepares store and takes its log past the hard mark in one commit of kBig
// messages, whose checkpoint watch then holds half-way. The quiet
// checkpoint after the preparation goes first, so that the next checkpoint
// of the store is the one at the hard mark.
void HoldTheCheckpointAtTheHardMark(MailStore& store, DatabaseWriteWatch& watch) {
  const auto self = std::this_thread::get_id();
  const int folded_before = watch.WritesByOthers(self);
  PrepareStore(store);
  ASSERT_TRUE(watch.WaitForWritesByOthers(self, folded_before, kDeadline)) << "no checkpoint after the pause";
  ASSERT_TRUE(store.CheckpointWAL());
  watch.HoldNextWrite(self);
  ASSERT_TRUE(store.UpsertMessages(BigMessages(1, kBig)));
  ASSERT_GE(LogFrames(store.DBPath()), CheckpointMarks{}.hard_frames);
  ASSERT_TRUE(watch.WaitUntilHeld(kDeadline)) << "no checkpoint at the hard mark";
}

// The checkpoint at the hard mark, caught half-way: a new write of this
// store waits for it, while list views and counts on other threads answer
// and see every commit, the one that took the log past the mark and the
// other program's made meanwhile.
TEST(BackgroundCheckpoint, ReadsGoOnDuringTheCheckpointAtTheHardMark) {
  DatabaseWriteWatch watch;
  TempDir tmp;
  auto store = OpenStore(tmp.str());
  auto other = OpenStore(tmp.str());
  ASSERT_TRUE(store && other);
  ASSERT_NO_FATAL_FAILURE(HoldTheCheckpointAtTheHardMark(*store, watch));

  auto waiting_write = std::async(std::launch::async, [&] { return store->UpsertMessages(BigMessages(5001, 2)); });
  // The other program's writes do not wait for this store's checkpoint.
  ASSERT_TRUE(other->UpsertMessages(BigMessages(9001, 3)));
  constexpr int64_t kCommitted = kBig + 3;

  // More readers than the store has read connections, so that some share
  // the main one in turn.
  std::vector<std::future<std::string>> readers;
  for (int r = 0; r < 6; ++r) {
    readers.push_back(std::async(std::launch::async, [&, r]() -> std::string {
      MessageQuery q;
      if (r % 2 == 0) q.FolderID = Inbox().ID;
      q.Limit = 2000;
      auto list = store->QueryMessages(q);
      if (!list) return "list: " + list.error().Text();
      if (static_cast<int64_t>(list->size()) != kCommitted) return "listed " + std::to_string(list->size());
      if (const int64_t n = store->Counts().messages; n != kCommitted) return "counted " + std::to_string(n);
      if (const int64_t n = store->TotalInboxUnread(); n != kCommitted) return "unread " + std::to_string(n);
      auto folders = store->FetchFolders();
      if (!folders || folders->size() != 1 || folders->front().TotalCount != kCommitted) return "folder total";
      return "";
    }));
  }
  for (auto& reader : readers) {
    if (reader.wait_for(kDeadline) != std::future_status::ready) {
      ADD_FAILURE() << "a read waited for the checkpoint";
      watch.Release();
    }
    EXPECT_EQ(reader.get(), "");
  }
  EXPECT_EQ(waiting_write.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "a write went on beside the checkpoint at the hard mark";

  watch.Release();
  auto written = waiting_write.get();
  ASSERT_TRUE(written) << written.error().Text();
  EXPECT_EQ(store->Counts().messages, kCommitted + 2);
}

// How long the store's background writers get to show that they would
// write beside the checkpoint at the hard mark: the search indexing begins
// a quarter of a second after the last write, the next index build 5 ms
// after the one before, and either commits well within a second.
constexpr auto kWouldHaveWritten = std::chrono::milliseconds(1500);

// Lets a held write go when a case ends early, before its store closes
// (whose checkpointer would otherwise wait for it for ever).
struct ReleasedAtEnd {
  DatabaseWriteWatch& watch;
  ~ReleasedAtEnd() { watch.Release(); }
};

// Asks count() until it answers less than from, for up to within; answers
// its last answer.
int64_t FallsBelow(const std::function<int64_t()>& count, int64_t from, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  int64_t now = count();
  while (now >= from && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = count();
  }
  return now;
}

// The background search indexing is a writer of this store like any other:
// new mail that took the log past the hard mark is indexed only once the
// checkpoint there has ended, not into the log the checkpoint is copying.
TEST(BackgroundCheckpoint, SearchIndexingWaitsForTheCheckpointAtTheHardMark) {
  DatabaseWriteWatch watch;
  TempDir tmp;
  auto store = OpenStore(tmp.str());
  ASSERT_TRUE(store);
  ReleasedAtEnd released{watch};
  ASSERT_NO_FATAL_FAILURE(HoldTheCheckpointAtTheHardMark(*store, watch));
  const int64_t frames = LogFrames(store->DBPath());
  auto backlog = [&] { return store->SearchIndexBacklog(); };
  const int64_t pending = backlog();
  ASSERT_GT(pending, 0);
  EXPECT_EQ(FallsBelow(backlog, pending, kWouldHaveWritten), pending)
      << "the search indexing wrote beside the checkpoint at the hard mark";
  EXPECT_EQ(LogFrames(store->DBPath()), frames);

  watch.Release();
  EXPECT_EQ(FallsBelow(backlog, 1, kDeadline), 0) << "the search indexing did not go on";
}

// A file with mail that lacks two of the store's indexes, as one of an
// older version: the first to be built is the one of Message-IDs by folder,
// where each of these Message-IDs takes two overflow pages, so that its
// build writes some 9,500 pages in one commit. The checkpoint at the hard
// mark follows, run by the checkpointer as after every other commit of the
// store (not by SQLite inside the build's commit, under the lock the build
// holds), and the next build waits for it, then goes on.
TEST(BackgroundCheckpoint, AnIndexBuildPastTheHardMarkIsFollowedByItsCheckpoint) {
  DatabaseWriteWatch watch;
  TempDir tmp(MemoryTemp());
  std::string path;
  {
    auto store = OpenStore(tmp.str());
    ASSERT_TRUE(store);
    PrepareStore(*store);
    path = store->DBPath();
    ASSERT_TRUE(store->Close());
  }
  {
    RawFile raw(path);
    raw.Exec("DROP INDEX idx_messages_folder_message_id; DROP INDEX idx_messages_trash_attached;");
    raw.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4500) "
             "INSERT INTO messages (id, account_id, folder_id, folder_role, uid, message_id_header, subject, "
             "from_address, date_unix) SELECT '" + Inbox().ID + "::' || i, 'a1', '" + Inbox().ID + "', 'inbox', i, "
             "'<' || i || replace(hex(zeroblob(4050)), '0', 'x') || '@example.org>', 'subject ' || i, "
             "'sender@example.org', 1700000000 + i FROM n");
  }  // the file's last connection: the log is folded back and removed

  const auto self = std::this_thread::get_id();
  watch.HoldNextWrite(self);
  auto store = OpenStore(tmp.str());
  ASSERT_TRUE(store);
  ReleasedAtEnd released{watch};
  ASSERT_TRUE(watch.WaitUntilHeld(kDeadline)) << "no checkpoint after the index build";
  const std::thread::id build_folded_by = watch.HeldThread();
  EXPECT_GE(LogFrames(path), CheckpointMarks{}.hard_frames);
  auto missing = [&]() -> int64_t { return store->MissingIndexCount(); };
  EXPECT_EQ(FallsBelow(missing, 1, kWouldHaveWritten), 1) << "an index was built beside the checkpoint at the hard mark";
  watch.Release();
  EXPECT_EQ(FallsBelow(missing, 1, kDeadline), 0) << "the index builds did not go on";

  // The thread that folds back the log after an ordinary commit (the
  // search index done first, so that its batches do not put off the pause).
  ASSERT_TRUE(store->IndexSearchBacklog());
  watch.HoldNextWrite(self);
  ASSERT_TRUE(store->UpsertMessages({testing::Message(Inbox(), 900000)}));
  ASSERT_TRUE(watch.WaitUntilHeld(kDeadline)) << "no checkpoint after the pause";
  EXPECT_EQ(watch.HeldThread(), build_folded_by) << "the index build folded the log back inside its commit";
  watch.Release();
  EXPECT_EQ(RawFile(path).Scalar("PRAGMA integrity_check"), "ok");
}

// Close while the checkpointer is half-way through copying the log: it stops
// (or ends), and the close still folds the whole log into the file.
TEST(BackgroundCheckpoint, CloseDuringACheckpointLeavesACompleteFile) {
  DatabaseWriteWatch watch;
  TempDir tmp;
  auto store = OpenStore(tmp.str());
  ASSERT_TRUE(store);
  PrepareStore(*store);
  watch.HoldNextWrite(std::this_thread::get_id());
  constexpr int kChunks = 8;  // past the soft mark
  for (int i = 0; i < kChunks; ++i) ASSERT_TRUE(store->UpsertMessages(Chunk(i)));
  ASSERT_TRUE(watch.WaitUntilHeld(kDeadline)) << "no background checkpoint";

  auto closing = std::async(std::launch::async, [&] { return store->Close(); });
  watch.Release();
  auto closed = closing.get();
  ASSERT_TRUE(closed) << closed.error().Text();
  EXPECT_EQ(LogFrames(store->DBPath()), 0);

  auto reopened = OpenStore(tmp.str());
  ASSERT_TRUE(reopened);
  RawFile raw(reopened->DBPath());
  EXPECT_EQ(raw.Count("messages"), kChunks * 50);
  EXPECT_EQ(raw.Scalar("PRAGMA integrity_check"), "ok");
}

// The other program for the cases below: this test program again, with a
// store of its own on the file of CORVANE_CHECKPOINTING_DIR, writing a few
// messages, whose background checkpoint after the pause is caught half-way.
// It then says "holding N" (the messages it wrote), lets the checkpoint go
// on at the first line of its input, and closes once the input ends.
constexpr const char* kCheckpointingDirVar = "CORVANE_CHECKPOINTING_DIR";

// Whatever comes on standard input up to a line's end or the input's end.
void ReadInputLine() {
  char c = 0;
  while (::read(0, &c, 1) == 1 && c != '\n') {
  }
}

TEST(OtherProgramCheckpoint, Run) {
  const char* dir = std::getenv(kCheckpointingDirVar);
  if (dir == nullptr) GTEST_SKIP() << "runs only as the other program of StoreCheckpoint cases";
  DatabaseWriteWatch watch;
  watch.HoldNextWrite(std::this_thread::get_id());
  auto store = OpenStore(dir);
  ASSERT_TRUE(store);
  // A short log, folded back soon once the checkpoint goes on; indexed at
  // once, so that nothing of this program writes the log after.
  constexpr int kMessages = 40;
  std::vector<models::MailMessage> batch;
  for (int i = 0; i < kMessages; ++i) batch.push_back(testing::Message(Inbox(), static_cast<uint32_t>(100000 + i)));
  ASSERT_TRUE(store->UpsertMessages(batch));
  ASSERT_TRUE(store->IndexSearchBacklog());
  ASSERT_TRUE(watch.WaitUntilHeld(kDeadline)) << "no background checkpoint";
  std::printf("holding %d\n", kMessages);
  std::fflush(stdout);
  ReadInputLine();
  watch.Release();
  ReadInputLine();
  EXPECT_TRUE(store->Close());
}

// A store on dir with chunks of its own, and the other program above on the
// same file with its checkpoint caught half-way. The store is opened again
// first, all indexed, so that its checkpointer, which folds back what any
// program wrote, has nothing to do meanwhile.
struct LogHeldElsewhere {
  std::unique_ptr<MailStore> store;
  std::unique_ptr<ChildTest> other;
  int64_t written = 0;  // the messages of both
};

void HoldTheLogElsewhere(const std::string& dir, LogHeldElsewhere& held) {
  held.store = OpenStore(dir);
  ASSERT_TRUE(held.store);
  PrepareStore(*held.store);
  constexpr int kChunks = 4;
  for (int i = 0; i < kChunks; ++i) ASSERT_TRUE(held.store->UpsertMessages(Chunk(i)));
  ASSERT_TRUE(held.store->IndexSearchBacklog());
  ASSERT_TRUE(held.store->Close());
  held.store = OpenStore(dir);
  ASSERT_TRUE(held.store);
  held.other = std::make_unique<ChildTest>("OtherProgramCheckpoint.Run",
                                           std::vector<std::string>{std::string(kCheckpointingDirVar) + "=" + dir});
  ASSERT_TRUE(held.other->started());
  auto holding = held.other->ReadLine("holding ", kDeadline);
  ASSERT_TRUE(holding) << "the other program's checkpoint was not caught";
  held.written = kChunks * 50 + std::stoll(holding->substr(8));
}

// This store's truncating checkpoints while the other program's checkpoint
// holds the log: one that runs meanwhile is refused at once. Each keeps
// trying for a bounded time, so once the other one ends, the log is folded
// into the file and truncated; and none loses or leaves out a commit of
// either program. The other one ends once the operation has been refused as
// often as it truncates (compaction: before and after the rebuild), so that
// an operation that gives up at once ends with the log still there.
TEST(StoreCheckpoint, TruncatesOnceTheOtherProgramsCheckpointEnds) {
  struct Case {
    const char* name;
    int truncates;
    // Runs the operation on store; answers the messages its result holds
    // (-1 and a failure when it failed).
    std::function<int64_t(MailStore& store, const fs::path& dir)> run;
  };
  const Case cases[] = {
      {"close", 1,
       [](MailStore& store, const fs::path&) -> int64_t {
         auto closed = store.Close();
         EXPECT_TRUE(closed) << closed.error().Text();
         return closed ? RawFile(store.DBPath()).Count("messages") : -1;
       }},
      {"backup", 1,
       [](MailStore& store, const fs::path& dir) -> int64_t {
         const std::string copy = (dir / "copy.db").string();
         auto done = store.BackupTo(copy);
         EXPECT_TRUE(done) << done.error().Text();
         RawFile raw(copy);
         EXPECT_EQ(raw.Scalar("PRAGMA integrity_check"), "ok");
         return done ? raw.Count("messages") : -1;
       }},
      {"compaction", 2,
       [](MailStore& store, const fs::path&) -> int64_t {
         auto sizes = store.CompactDatabase();
         EXPECT_TRUE(sizes) << sizes.error().Text();
         EXPECT_EQ(RawFile(store.DBPath()).Scalar("PRAGMA integrity_check"), "ok");
         return sizes ? store.Counts().messages : -1;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseWriteWatch watch;
    TempDir tmp(MemoryTemp());
    LogHeldElsewhere held;
    ASSERT_NO_FATAL_FAILURE(HoldTheLogElsewhere((tmp / "data").string(), held));

    std::packaged_task<int64_t()> task([&] { return c.run(*held.store, tmp.path()); });
    auto result = task.get_future();
    std::thread running(std::move(task));
    const bool refused = watch.WaitForCheckpointsRefused(running.get_id(), c.truncates, kDeadline);
    held.other->WriteLine("go on");
    running.join();
    ASSERT_TRUE(refused) << "the checkpoint did not meet the other program's";
    EXPECT_EQ(result.get(), held.written);
    EXPECT_EQ(LogFrames(held.store->DBPath()), 0) << "the log was not folded back";
    EXPECT_TRUE(held.other->Finish()) << "the other program failed";
  }
}

// The other program's checkpoint holds the log for longer than this store
// keeps trying: a close ends all the same, and the checkpoint before the
// file is moved says so instead of answering as if the file alone were
// complete. The log left behind keeps every commit.
TEST(StoreCheckpoint, GivesUpWhileTheOtherProgramKeepsTheLog) {
  struct Case {
    const char* name;
    std::function<Status(MailStore&)> run;
    const Error* error;  // nullptr: succeeds
  };
  const Case cases[] = {
      {"close", [](MailStore& store) { return store.Close(); }, nullptr},
      {"checkpoint before a move", [](MailStore& store) { return store.CheckpointWAL(); }, &ErrDatabaseInUse()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp(MemoryTemp());
    LogHeldElsewhere held;
    ASSERT_NO_FATAL_FAILURE(HoldTheLogElsewhere(tmp.str(), held));

    auto running = std::async(std::launch::async, [&] { return c.run(*held.store); });
    const bool ended = running.wait_for(kDeadline) == std::future_status::ready;
    held.other->WriteLine("go on");
    ASSERT_TRUE(ended) << "waited for the other program";
    auto done = running.get();
    if (c.error == nullptr) {
      EXPECT_TRUE(done) << done.error().Text();
    } else {
      ASSERT_FALSE(done);
      EXPECT_TRUE(done.error().Is(*c.error)) << done.error().Text();
    }
    EXPECT_GT(LogFrames(held.store->DBPath()), 0);
    EXPECT_EQ(RawFile(held.store->DBPath()).Count("messages"), held.written);
    EXPECT_TRUE(held.other->Finish()) << "the other program failed";
  }
}

}  // namespace
}  // namespace corvane::store
