// WALCheckpointer: folds the store's write-ahead log back into the database
// file on a thread and a connection of its own, away from the commits.
//
// Left to itself SQLite checkpoints inside the commit that takes the log past
// wal_autocheckpoint pages: that commit's caller copies the whole log into the
// file and waits for two syncs of the disk, holding the store's write lock, so
// the page's reads wait too. Instead the store's writing connections report
// each commit's log size here through sqlite3_wal_hook (which replaces
// SQLite's own checkpoints on them), and the thread runs:
//  - a PASSIVE checkpoint after every commit once the log holds soft_frames,
//    and once commits have paused for `quiet`. It copies what no reader
//    still needs while writers go on appending; the first write transaction
//    after a complete one starts the log from its beginning again, so the
//    file stops growing.
//  - past hard_frames, the same with the store's writes held off (reads go
//    on): the write under way ends and new ones wait in GiveWay, so the
//    checkpoint copies all this store wrote and its next write starts the
//    log again. A
//    synchronisation that writes chunk after chunk begins each write before
//    the passive checkpoint of the one before has ended, so the log would
//    otherwise never start again; when it writes faster than the disk takes
//    the copy, its writes wait here for the copy, not in a commit. The
//    checkpoint takes no lock of SQLite's that a writer needs, so the other
//    program's writes go on meanwhile (a RESTART checkpoint would hold them
//    off as well).
// The other program (corvane-mcp) opens the same file with a store, and so a
// checkpointer, of its own: each program folds back the log its own commits
// grew. Durability is SQLite's: a checkpoint only copies committed pages.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "common/error.h"
#include "store/sqlite/database.h"

namespace corvane::store {

struct CheckpointMarks {
  // 1,000 pages is SQLite's own mark; a chunk of 50 messages of real size
  // writes some 600.
  int soft_frames = 1000;
  // 32 MiB of 4 KiB pages: the log a synchronisation that never pauses can
  // grow to before its writes wait for a checkpoint.
  int hard_frames = 8192;
  std::chrono::milliseconds quiet{500};
};

class WALCheckpointer {
 public:
  // Opens its connection to the database at db_path (in WAL mode) and starts
  // its thread. writes is the lock the store's writes hold exclusively.
  static Result<std::unique_ptr<WALCheckpointer>> Start(const std::string& db_path, std::shared_mutex& writes,
                                                        CheckpointMarks marks = {});
  ~WALCheckpointer() { Stop(); }
  WALCheckpointer(const WALCheckpointer&) = delete;
  WALCheckpointer& operator=(const WALCheckpointer&) = delete;

  // Reports db's commits here; SQLite then no longer checkpoints inside
  // them. The checkpointer must outlive db's commits (Stop may come first).
  void Watch(sqlite3* db);

  // Called by every writer before it takes the write lock: waits while the
  // checkpoint at the hard mark runs.
  void GiveWay();
  // The same for the store's background writers (the search indexing, the
  // index builder), which must end when the store closes: false once stop
  // is requested, at once if the checkpoint is still running.
  bool GiveWay(const std::stop_token& stop);
  // Whether writes wait now: a commit reached the hard mark and its
  // checkpoint has not ended. A writer that finds this false while it holds
  // the write lock, exclusive or shared, commits before that checkpoint
  // starts (the checkpoint takes the lock exclusively first); one that finds
  // it true lets the lock go and gives way.
  bool WritesWait();

  // Waits for a background checkpoint in progress and keeps the next one from
  // starting while the lock is held. For the store's own checkpoints: with
  // another connection checkpointing, SQLite answers busy at once and does
  // nothing. Taken after the store's write lock, never before.
  std::unique_lock<std::mutex> HoldOff() { return std::unique_lock(run_mu_); }

  // Ends a checkpoint in progress (SQLite stops between two pages, leaving the
  // log as it was) and the thread, and closes the connection. Idempotent.
  void Stop();

 private:
  WALCheckpointer(sqlite::Database db, std::shared_mutex& writes, CheckpointMarks marks)
      : db_(std::move(db)), writes_(writes), marks_(marks) {}
  void NoteCommit(int frames);
  void Run(std::stop_token stop);

  sqlite::Database db_;  // used by the thread only, under run_mu_
  std::shared_mutex& writes_;
  const CheckpointMarks marks_;
  std::mutex run_mu_;

  std::mutex mu_;
  std::condition_variable_any cv_;
  // Under mu_:
  bool writes_wait_ = false;      // the checkpoint at the hard mark: writes wait
  bool stopped_ = false;
  uint64_t commits_ = 0;
  uint64_t looked_at_ = 0;        // commits_ as the thread last decided
  int frames_ = 0;                // frames in the log after the latest commit
  std::chrono::steady_clock::time_point last_commit_;
  std::jthread thread_;  // last: stopped before the rest goes
};

}  // namespace corvane::store
