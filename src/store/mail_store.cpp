// Opening, closing and maintenance of the store's database file.
#include "store/mail_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "store/database_users.h"
#include "store/errors.h"
#include "store/schema.h"
#include "store/search_index.h"

namespace corvane::store {
namespace {

namespace fs = std::filesystem;

// Every new connection gets these, in this order, busy_timeout first so that
// the statements that need a lock already wait for the other program.
constexpr const char* kSettingsBeforeJournalMode =
    "PRAGMA busy_timeout = 5000;"
    "PRAGMA cache_size = -32000;"
    "PRAGMA foreign_keys = ON;";
constexpr const char* kJournalMode = "PRAGMA journal_mode = WAL;";
constexpr const char* kSettingsAfterJournalMode =
    "PRAGMA mmap_size = 67108864;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA temp_store = MEMORY;";
constexpr auto kBusyTimeout = std::chrono::milliseconds(5000);
// How long the store's own TRUNCATE checkpoints (TruncateLog) try while the
// other program holds the log: the busy time-out, as for any lock, where the
// store's operations wait for the maintenance anyway (compaction, backups,
// the checkpoint before the file is moved); a second for a close, which must
// not keep a quitting program waiting for what only keeps the file small.
constexpr auto kTruncateBudget = kBusyTimeout;
constexpr auto kCloseTruncateBudget = std::chrono::milliseconds(1000);
constexpr auto kTruncateRetryPause = std::chrono::milliseconds(2);

// The read connections (read_connections.h) get what matters for reading of
// the settings above: the busy time-out (a reader meets the other program's
// lock only while it recovers a log left by a crash), the mapped part of the
// file, sorting in memory; the file is in WAL mode already. Their page cache
// is a quarter of the main one's: a read connection serves only readers
// beside the one on the main connection and drops its pages whenever the
// file changed, and four list views read at once on 8,000 KiB each were no
// slower than on 32,000 KiB, with some 30 MB less memory held.
constexpr const char* kReaderSettings =
    "PRAGMA busy_timeout = 5000;"
    "PRAGMA cache_size = -8000;"
    "PRAGMA mmap_size = 67108864;"
    "PRAGMA temp_store = MEMORY;";
// Beside the main connection: enough for the page's calls, the tray and the
// synchronisations of a few accounts at once; a reader beyond them waits for
// the main connection.
constexpr size_t kMaxReadConnections = 4;

constexpr int64_t kDefaultWALThreshold = 1 << 20;

// The background indexing of new mail: a batch of 32 rows holds the write
// lock some 10 to 20 ms.
constexpr int64_t kIndexBatchRows = 32;
constexpr auto kQuietAfterWrite = std::chrono::milliseconds(250);
constexpr auto kBetweenIndexBatches = std::chrono::milliseconds(5);
constexpr auto kIndexRetryWhenBusy = std::chrono::milliseconds(50);
constexpr auto kIndexRetryAfterError = std::chrono::seconds(10);
// How often (in SQLite's virtual machine steps) a batch looks for a waiting
// write: a row takes some tens of steps, its text's indexing is inside one,
// so the batch looks at least once between two rows.
constexpr int kYieldCheckSteps = 10;
// The connection that builds missing indexes: it never waits for the file's
// write lock (a busy build is tried again), and sorts in memory.
constexpr const char* kIndexBuilderSettings =
    "PRAGMA busy_timeout = 0;"
    "PRAGMA cache_size = -32000;"
    "PRAGMA temp_store = MEMORY;";

// The busy time-out of the store's connection, as its own busy handler.
// SQLite's sleeps up to 100 ms between two tries, and a writer of the other
// program that commits again at once leaves the write lock free only for
// microseconds at a time: a writer waiting that way can miss every such gap
// for the whole time-out and fail with "database is locked". This one tries
// again every millisecond, up to the same time-out.
void WaitForLocks(sqlite3* db, std::chrono::milliseconds timeout = kBusyTimeout) {
  sqlite3_busy_handler(
      db,
      [](void* timeout_ms, int tries) {
        thread_local std::chrono::steady_clock::time_point since;
        const auto now = std::chrono::steady_clock::now();
        if (tries == 0) since = now;
        if (now - since >= std::chrono::milliseconds(reinterpret_cast<intptr_t>(timeout_ms))) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
      },
      reinterpret_cast<void*>(static_cast<intptr_t>(timeout.count())));
}

// Folds the whole log into the file and truncates it (a TRUNCATE
// checkpoint), trying for up to budget. One connection checkpoints at a
// time: while the other program's checkpointer copies, SQLite answers busy
// at once and does nothing, without asking the busy handler, so this tries
// again every kTruncateRetryPause. Each try waits for the other program's
// write under way and for its readers through the busy handler, within what
// is left of the budget. False when the log could not be folded completely
// meanwhile; it keeps every commit, which every connection reads, and a
// later checkpoint folds it back (at the latest the last connection to
// close, for which SQLite does that itself).
Result<bool> TruncateLog(sqlite::Database& db, std::chrono::milliseconds budget) {
  using std::chrono::steady_clock;
  const auto deadline = steady_clock::now() + budget;
  struct BusyTimeoutAgain {
    sqlite3* db;
    ~BusyTimeoutAgain() { WaitForLocks(db); }
  } again{db.handle()};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
    WaitForLocks(db.handle(), std::max(left, std::chrono::milliseconds(0)));
    const int rc = sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (rc == SQLITE_OK) return true;
    if ((rc & 0xff) != SQLITE_BUSY) return Fail(db.LastError(rc), "checkpoint");
    if (steady_clock::now() + kTruncateRetryPause >= deadline) return false;
    std::this_thread::sleep_for(kTruncateRetryPause);
  }
}

// mkdir -p with mode 0700 for every folder it creates.
Status MakeDirectories(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return Ok();
  fs::path current;
  for (const auto& part : dir) {
    current /= part;
    if (current.empty() || fs::is_directory(current, ec)) continue;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
      return Fail("mkdir " + current.string() + ": " + std::strerror(errno));
    }
    if (!fs::is_directory(current, ec)) return Fail("mkdir " + current.string() + ": not a directory");
  }
  return Ok();
}

// A connection that turns a new file to WAL writes its first page in rollback
// mode. Another connection asking for WAL meanwhile gets "database is locked"
// at once, without the busy time-out; that is what the other program meets
// when both open a new file at the same moment. Wait for it here, up to the
// same time-out.
Status SetJournalModeWAL(sqlite::Database& db) {
  auto deadline = std::chrono::steady_clock::now() + kBusyTimeout;
  std::minstd_rand jitter(std::random_device{}());
  for (;;) {
    auto done = db.ExecScript(kJournalMode);
    if (done || (sqlite3_errcode(db.handle()) & 0xff) != SQLITE_BUSY ||
        std::chrono::steady_clock::now() >= deadline) {
      return done;
    }
    // Both programs may be retrying; uneven pauses keep them out of step.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + jitter() % 10));
  }
}

int64_t FileSize(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

}  // namespace

Result<std::unique_ptr<MailStore>> MailStore::Open(const std::string& directory) {
  if (auto made = MakeDirectories(directory); !made) return std::unexpected(made.error());
  std::string path = (fs::path(directory) / "corvane.db").string();
  // Without SQLite's mutex: the store's own locks already give the
  // connection to one thread at a time (a write holds mu_ alone; a read on
  // it holds main_reader_mu_ beside the other readers' shared hold), and
  // SQLite's would be taken again by every call, each column of each row of
  // a list included.
  auto db = sqlite::Database::OpenUnlocked(path);
  if (!db) return std::unexpected(db.error());
  if (auto set = db->ExecScript(kSettingsBeforeJournalMode); !set) return std::unexpected(set.error());
  if (auto set = SetJournalModeWAL(*db); !set) return std::unexpected(set.error());
  if (auto set = db->ExecScript(kSettingsAfterJournalMode); !set) return std::unexpected(set.error());
  if (auto migrated = Migrate(*db); !migrated) return std::unexpected(migrated.error());
  WaitForLocks(db->handle());
  std::unique_ptr<MailStore> store(new MailStore(std::move(*db), std::move(path)));
  // The log is folded back on a thread of its own (wal_checkpointer.h); a
  // store whose checkpointer cannot open the file keeps SQLite's own
  // checkpoints, inside the commits.
  if (auto started = WALCheckpointer::Start(store->db_path_, store->mu_)) {
    store->checkpointer_ = std::move(*started);
    store->checkpointer_->Watch(store->db_.handle());
  }
  store->indexer_ = std::jthread([s = store.get()](std::stop_token stop) { s->IndexInBackground(std::move(stop)); });
  return store;
}

MailStore::MailStore(sqlite::Database db, std::string db_path)
    : db_(std::move(db)), db_path_(std::move(db_path)), readers_(db_path_, kReaderSettings, kMaxReadConnections) {}

MailStore::~MailStore() { (void)Close(); }

Result<MailStore::Reading> MailStore::LockForReading() {
  auto lock = LockOpen<ReadLock>();
  if (!lock) return Fail(lock.error());
  // The main connection first, while no other reader has it: its page cache
  // stays valid across this process's writes, which it makes itself, where a
  // read connection drops its whole cache at its first read after any write
  // (SQLite keeps a connection's pages only while the file is unchanged), and
  // a list read then costs half as much again. Readers beside it get read
  // connections of their own.
  std::unique_lock on_main(main_reader_mu_, std::try_to_lock);
  ReadConnections::Lease lease;
  if (!on_main.owns_lock()) {
    lease = readers_.Acquire();
    if (!lease) on_main.lock();
  }
  return Reading(std::move(*lock), std::move(lease), std::move(on_main), &db_);
}

Status MailStore::Close() {
  StopIndexer();
  if (checkpointer_) checkpointer_->Stop();
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Ok();
  // The main connection closes last: it folds the log back, and as the
  // file's last connection here it removes the log.
  readers_.CloseAll();
  write_statements_.clear();
  // So that the file is complete on its own once the program is gone. With
  // the other program still using the log, what it holds stays there for
  // that program and the next to open the file.
  (void)TruncateLog(db_, kCloseTruncateBudget);
  return db_.Close();
}

Result<sqlite::Statement*> MailStore::WriteStatement(const char* sql) {
  auto it = write_statements_.find(sql);
  if (it == write_statements_.end()) {
    auto stmt = db_.Prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    it = write_statements_.emplace(sql, std::move(*stmt)).first;
  }
  it->second.Reset();
  return &it->second;
}

std::unique_lock<std::mutex> MailStore::HoldOffBackgroundCheckpoints() {
  return checkpointer_ ? checkpointer_->HoldOff() : std::unique_lock<std::mutex>();
}

Status MailStore::CheckpointWAL() {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Ok();
  auto held_off = HoldOffBackgroundCheckpoints();
  // Called before the file is moved or restored: no reader of this store
  // keeps it open meanwhile (they open again when next needed).
  readers_.CloseAll();
  auto folded = TruncateLog(db_, kTruncateBudget);
  if (!folded) return std::unexpected(folded.error());
  // A copy of the file alone would miss the commits the log still holds.
  if (!*folded) return Fail(ErrDatabaseInUse(), "checkpoint");
  return Ok();
}

void MailStore::CheckpointWALIfNeeded(int64_t threshold_bytes) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return;
  if (threshold_bytes <= 0) threshold_bytes = kDefaultWALThreshold;
  auto held_off = HoldOffBackgroundCheckpoints();
  if (FileSize(db_path_ + "-wal") < threshold_bytes) {
    (void)db_.ExecScript("PRAGMA wal_checkpoint(PASSIVE)");
  } else {
    (void)db_.ExecScript("PRAGMA wal_checkpoint(TRUNCATE)");
  }
}

Result<CompactionSizes> MailStore::CompactDatabase() {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  auto total = [this] { return FileSize(db_path_) + FileSize(db_path_ + "-wal") + FileSize(db_path_ + "-shm"); };
  // The rebuilt file is smaller: readers open again on it.
  readers_.CloseAll();
  CompactionSizes sizes;
  sizes.before = total();
  auto held_off = HoldOffBackgroundCheckpoints();
  // VACUUM writes the whole rebuilt file into the log, and only the
  // checkpoint after it shrinks the file. Should the other program keep the
  // log past the budget, the rebuilt file stays in the log, whole, and the
  // sizes say what it costs until a later checkpoint.
  if (auto folded = TruncateLog(db_, kTruncateBudget); !folded) return std::unexpected(folded.error());
  if (auto done = db_.ExecScript("VACUUM"); !done) return std::unexpected(done.error());
  (void)TruncateLog(db_, kTruncateBudget);
  sizes.after = total();
  return sizes;
}

void MailStore::StopIndexer() {
  if (!indexer_.joinable()) return;
  indexer_.request_stop();
  indexer_.join();
}

void MailStore::NoteMailAdded() {
  {
    std::lock_guard guard(index_mu_);
    ++mail_added_;
    last_added_ = std::chrono::steady_clock::now();
  }
  index_cv_.notify_all();
}

MailStore::BatchOutcome MailStore::IndexOneBatch(const std::stop_token& stop) {
  WriteLock lock =
      LockOutsideHardMarkCheckpoint<WriteLock>(stop, [this] { return WriteLock(mu_, std::try_to_lock); });
  if (!lock.owns_lock()) return BatchOutcome::kBusy;
  if (!db_.IsOpen()) return BatchOutcome::kFailed;
  // Looked at without the file's write lock first: opening a store that has
  // nothing to index then takes no lock the other program could meet.
  auto pending = PendingRowsAtMost(db_);
  if (!pending) return BatchOutcome::kFailed;
  if (*pending == 0) return BatchOutcome::kIndexedAll;
  // The other program may hold the file's write lock; waiting for it here
  // would hold up every operation of this store, so the batch waits not at
  // all and is tried again later.
  sqlite3_busy_timeout(db_.handle(), 0);
  // A batch holds the lock for tens of milliseconds; a write that comes
  // meanwhile (the next chunk of a synchronisation) stops it, and the batch
  // is rolled back and tried again once writes pause.
  struct Yield {
    const std::atomic<int>& writers_waiting;
    bool yielded = false;
  } yield{writers_waiting_};
  sqlite3_progress_handler(
      db_.handle(), kYieldCheckSteps,
      [](void* context) {
        auto* y = static_cast<Yield*>(context);
        y->yielded = y->yielded || y->writers_waiting.load() > 0;
        return y->yielded ? 1 : 0;
      },
      &yield);
  auto indexed = IndexPendingRows(db_, kIndexBatchRows);
  sqlite3_progress_handler(db_.handle(), 0, nullptr, nullptr);
  WaitForLocks(db_.handle());
  if (!indexed) {
    if (yield.yielded) return BatchOutcome::kBusy;
    return (sqlite3_errcode(db_.handle()) & 0xff) == SQLITE_BUSY ? BatchOutcome::kBusy : BatchOutcome::kFailed;
  }
  return *indexed < kIndexBatchRows ? BatchOutcome::kIndexedAll : BatchOutcome::kIndexedSome;
}

void MailStore::PauseIndexing(const std::stop_token& stop, std::chrono::milliseconds pause) {
  std::unique_lock guard(index_mu_);
  index_cv_.wait_for(guard, stop, pause, [] { return false; });
}

void MailStore::BuildMissingIndexes(const std::stop_token& stop) {
  {
    auto reading = LockForReading();
    if (!reading) return;
    auto missing = CountMissingIndexes(reading->db());
    if (!missing || *missing == 0) return;
  }
  auto db = sqlite::Database::Open(db_path_);
  if (!db || !db->ExecScript(kIndexBuilderSettings)) return;
  // An index build commits tens of MiB at once; SQLite would fold them back
  // inside that commit, with the store's writes waiting for the build.
  // Reported to the checkpointer instead, like every commit of the store: a
  // build that takes the log past the hard mark is followed by the
  // checkpoint there, and the next build waits for it.
  if (checkpointer_) checkpointer_->Watch(db->handle());
  while (!stop.stop_requested()) {
    Result<std::optional<std::string>> built = std::nullopt;
    {
      // Held shared: the store's reads go on, on its own connection, from
      // the file as it was before the index; its writes wait here for the
      // build instead of meeting the file's write lock and timing out.
      // An index build writes more to the log in one commit than anything
      // else: never while the checkpoint at the hard mark copies it.
      ReadLock lock = LockOutsideHardMarkCheckpoint<ReadLock>(stop, [this] { return ReadLock(mu_); });
      if (!lock.owns_lock()) return;  // closing
      std::stop_callback interrupt(stop, [&db] { sqlite3_interrupt(db->handle()); });
      if (stop.stop_requested()) return;
      built = BuildMissingIndex(*db);
    }
    if (built && !*built) return;  // none missing
    if (!built) {
      // The other program writing (or building the same index): later.
      // Any other failure leaves the rest to the next open; queries run
      // without them meanwhile.
      if ((sqlite3_errcode(db->handle()) & 0xff) != SQLITE_BUSY) return;
      PauseIndexing(stop, kIndexRetryWhenBusy);
      continue;
    }
    // Lets a waiting write in between two builds.
    PauseIndexing(stop, kBetweenIndexBatches);
  }
}

void MailStore::IndexInBackground(std::stop_token stop) {
  BuildMissingIndexes(stop);
  std::unique_lock guard(index_mu_);
  while (!stop.stop_requested()) {
    if (!index_cv_.wait(guard, stop, [&] { return mail_added_ != mail_indexed_; })) return;
    // Mail arrives in chunks; indexing between two of them would hold up the
    // next one.
    const auto quiet_from = last_added_ + kQuietAfterWrite;
    if (std::chrono::steady_clock::now() < quiet_from) {
      index_cv_.wait_until(guard, stop, quiet_from, [] { return false; });
      continue;
    }
    const uint64_t added = mail_added_;
    guard.unlock();
    const BatchOutcome outcome = IndexOneBatch(stop);
    guard.lock();
    std::chrono::milliseconds pause{0};
    switch (outcome) {
      case BatchOutcome::kIndexedAll:
        mail_indexed_ = added;  // a write meanwhile leaves the two apart
        break;
      case BatchOutcome::kIndexedSome:
        pause = kBetweenIndexBatches;  // lets waiting operations in
        break;
      case BatchOutcome::kBusy:
        pause = kIndexRetryWhenBusy;
        break;
      case BatchOutcome::kFailed:
        // A file without the index (an SQLite without FTS5) fails every
        // time: the next try waits for more mail as well.
        mail_indexed_ = added;
        pause = kIndexRetryAfterError;
        break;
    }
    if (pause.count() > 0) index_cv_.wait_for(guard, stop, pause, [] { return false; });
  }
}

int64_t MailStore::SearchIndexBacklog() {
  auto reading = LockForReading();
  if (!reading) return 0;
  return PendingRowsAtMost(reading->db()).value_or(0);
}

Status MailStore::IndexSearchBacklog() {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  for (;;) {
    auto indexed = IndexPendingRows(db_, 1000);
    if (!indexed) return std::unexpected(indexed.error());
    if (*indexed == 0) return Ok();
  }
}

int MailStore::MissingIndexCount() {
  auto reading = LockForReading();
  if (!reading) return 0;
  return CountMissingIndexes(reading->db()).value_or(0);
}

Status MailStore::BackupTo(const std::string& target_path) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  readers_.CloseAll();
  {
    auto held_off = HoldOffBackgroundCheckpoints();
    // Keeps the log small; the copy holds every commit either way, since
    // VACUUM INTO copies what this connection reads, the log's pages over
    // the file's.
    (void)TruncateLog(db_, kTruncateBudget);
  }
  // The path is a bound value, never SQL text. SQLite itself refuses a
  // target that exists and is not empty, and leaves it untouched.
  auto done = db_.Exec("VACUUM INTO ?", target_path);
  if (!done) return std::unexpected(done.error());
  return Ok();
}

}  // namespace corvane::store
