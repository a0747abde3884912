// The write-ahead log folded back in the background: commits never copy it
// into the database file themselves, and the log stays bounded however the
// writes come. Seen from the files: in WAL mode only a checkpoint writes the
// database file, so DatabaseWriteWatch tells which thread checkpointed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <shared_mutex>
#include <string>
#include <thread>

#include "store/sqlite/database.h"
#include "store/wal_checkpointer.h"
#include "support/database_write_watch.h"
#include "support/store_fixture.h"

namespace corvane::store {
namespace {

namespace fs = std::filesystem;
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

// Commit after commit with no pause: each begins before the passive
// checkpoint of the one before has caught up, so only the checkpoint at the
// hard mark lets the log start again.
TEST(BackgroundCheckpoint, LogOfAWriterThatNeverPausesStaysNearTheHardMark) {
  TempDir tmp;
  const std::string path = (tmp / "t.db").string();
  std::shared_mutex writes;
  LogWriter writer(path, writes);
  const CheckpointMarks marks{.soft_frames = 64, .hard_frames = 512, .quiet = std::chrono::hours(1)};
  auto checkpointer = StartCheckpointer(path, writes, marks);
  ASSERT_TRUE(checkpointer);
  checkpointer->Watch(writer.handle());

  constexpr int kCommits = 300, kRows = 40;  // 12,000 pages: 23 times the hard mark
  int64_t peak = 0;
  for (int i = 0; i < kCommits; ++i) {
    writer.Commit(kRows, *checkpointer);
    peak = std::max(peak, LogFrames(path));
  }
  EXPECT_LE(peak, marks.hard_frames + 2 * kRows);
  checkpointer->Stop();
  RawFile raw(path);
  EXPECT_EQ(raw.Count("pages"), kCommits * kRows);
}

// Small commits with pauses: each pause folds the log back completely, and
// the next commit writes the log from its start again, so it never grows.
TEST(BackgroundCheckpoint, QuietMomentFoldsTheLogAndItIsUsedAgainFromItsStart) {
  DatabaseWriteWatch watch;
  TempDir tmp;
  const std::string path = (tmp / "t.db").string();
  std::shared_mutex writes;
  LogWriter writer(path, writes);
  const CheckpointMarks marks{.soft_frames = 1 << 30, .hard_frames = 1 << 30, .quiet = std::chrono::milliseconds(20)};
  auto checkpointer = StartCheckpointer(path, writes, marks);
  ASSERT_TRUE(checkpointer);
  checkpointer->Watch(writer.handle());

  const auto self = std::this_thread::get_id();
  int64_t first_size = 0;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const int folded = watch.WritesByOthers(self);
    writer.Commit(30, *checkpointer);
    ASSERT_TRUE(watch.WaitForWritesByOthers(self, folded, kDeadline)) << "no checkpoint after the pause";
    (void)checkpointer->HoldOff();  // the checkpoint under way has ended
    const int64_t size = LogFrames(path);
    if (round == 0) first_size = size;
    EXPECT_EQ(size, first_size);
  }
  EXPECT_GE(first_size, 30);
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

}  // namespace
}  // namespace corvane::store
