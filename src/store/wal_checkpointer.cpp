#include "store/wal_checkpointer.h"

namespace corvane::store {

Result<std::unique_ptr<WALCheckpointer>> WALCheckpointer::Start(const std::string& db_path,
                                                                std::shared_mutex& writes, CheckpointMarks marks) {
  auto db = sqlite::Database::Open(db_path);
  if (!db) return std::unexpected(db.error());
  // A connection checkpoints only a log it has opened, which it does at its
  // first read of the file. A passive checkpoint never waits for a lock.
  if (auto read = db->ExecScript("PRAGMA busy_timeout = 5000; SELECT 1 FROM sqlite_schema LIMIT 1;"); !read) {
    return std::unexpected(read.error());
  }
  std::unique_ptr<WALCheckpointer> checkpointer(new WALCheckpointer(std::move(*db), writes, marks));
  checkpointer->thread_ = std::jthread([c = checkpointer.get()](std::stop_token stop) { c->Run(std::move(stop)); });
  return checkpointer;
}

void WALCheckpointer::Watch(sqlite3* db) {
  sqlite3_wal_hook(
      db,
      [](void* self, sqlite3*, const char*, int frames) {
        static_cast<WALCheckpointer*>(self)->NoteCommit(frames);
        return SQLITE_OK;
      },
      this);
}

void WALCheckpointer::NoteCommit(int frames) {
  {
    std::lock_guard guard(mu_);
    ++commits_;
    frames_ = frames;
    last_commit_ = std::chrono::steady_clock::now();
    // From the next write on, writes wait for the checkpoint: the log grows
    // by no more than the writes under way.
    if (frames >= marks_.hard_frames && !stopped_) writes_wait_ = true;
  }
  cv_.notify_all();
}

void WALCheckpointer::GiveWay() {
  std::unique_lock guard(mu_);
  cv_.wait(guard, [&] { return !writes_wait_; });
}

bool WALCheckpointer::GiveWay(const std::stop_token& stop) {
  std::unique_lock guard(mu_);
  cv_.wait(guard, stop, [&] { return !writes_wait_; });
  return !stop.stop_requested();
}

bool WALCheckpointer::WritesWait() {
  std::lock_guard guard(mu_);
  return writes_wait_;
}

void WALCheckpointer::Stop() {
  {
    std::lock_guard guard(mu_);
    stopped_ = true;
    writes_wait_ = false;
  }
  cv_.notify_all();
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  std::lock_guard run(run_mu_);
  (void)db_.Close();
}

void WALCheckpointer::Run(std::stop_token stop) {
  // SQLite looks for an interrupt between two pages of a checkpoint; one
  // asked for between two checkpoints stops the next at its start.
  std::stop_callback interrupt(stop, [this] { sqlite3_interrupt(db_.handle()); });
  std::unique_lock guard(mu_);
  while (!stop.stop_requested()) {
    if (!cv_.wait(guard, stop, [&] { return commits_ != looked_at_; })) return;
    // Past the soft mark every commit is followed by a passive checkpoint of
    // what it added, short enough to end, often, before the next write
    // begins: that write then starts the log again.
    if (frames_ < marks_.soft_frames) {
      const auto quiet_from = last_commit_ + marks_.quiet;
      if (std::chrono::steady_clock::now() < quiet_from) {
        cv_.wait_until(guard, stop, quiet_from, [&] { return frames_ >= marks_.soft_frames; });
        continue;
      }
    }
    looked_at_ = commits_;
    const bool hold_writes = writes_wait_;
    guard.unlock();
    // At the hard mark new writes wait (GiveWay) and the one under way ends
    // (the write lock taken once, and let go so that reads go on), so the
    // checkpoint copies all the store wrote and its next write starts the
    // log again.
    if (hold_writes) std::unique_lock writes(writes_);
    {
      std::lock_guard run(run_mu_);
      (void)sqlite3_wal_checkpoint_v2(db_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    guard.lock();
    if (hold_writes) {
      writes_wait_ = false;
      cv_.notify_all();
    }
  }
}

}  // namespace corvane::store
