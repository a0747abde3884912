// DatabaseWriteWatch: SQLite's default VFS wrapped, for seeing from the files
// which thread writes a database file. In WAL mode only a checkpoint writes
// pages into the database file itself (commits append to the "-wal" file), so
// the threads that write it are the threads that checkpoint.
//
// While a watch exists it is SQLite's default VFS, so every connection opened
// meanwhile goes through it; one watch at a time. It can also hold the next
// write of the database file by another thread until released: a checkpoint
// caught half-way. And it sees which threads were refused the log's
// checkpoint lock: a checkpoint that met another one running (of this
// process or another).
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace corvane::testing {

class DatabaseWriteWatch {
 public:
  DatabaseWriteWatch();
  ~DatabaseWriteWatch();
  DatabaseWriteWatch(const DatabaseWriteWatch&) = delete;
  DatabaseWriteWatch& operator=(const DatabaseWriteWatch&) = delete;

  // Writes into main database files (not logs, journals or temporary files)
  // by this thread, and by every other thread.
  int WritesBy(std::thread::id thread);
  int WritesByOthers(std::thread::id thread);
  // Waits until a thread other than `thread` has written a database file more
  // than `writes` times in all; false after the deadline.
  bool WaitForWritesByOthers(std::thread::id thread, int writes, std::chrono::milliseconds deadline);

  // The next database write by a thread other than `except` waits in the
  // VFS until Release(); WaitUntilHeld answers once one waits (false after
  // the deadline).
  void HoldNextWrite(std::thread::id except);
  bool WaitUntilHeld(std::chrono::milliseconds deadline);
  void Release();
  // The thread whose write was held last (no thread before any was).
  std::thread::id HeldThread();

  // Waits until checkpoints of `thread` have found the checkpoint lock taken
  // (SQLite answers them busy at once) `times` times in all; false after the
  // deadline.
  bool WaitForCheckpointsRefused(std::thread::id thread, int times, std::chrono::milliseconds deadline);

  // Called by the VFS on every database write, before it is made, and on
  // every refusal of the checkpoint lock.
  void OnDatabaseWrite();
  void OnCheckpointRefused();

 private:
  int OthersLocked(std::thread::id thread) const;

  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::thread::id, int> writes_;
  std::map<std::thread::id, int> checkpoints_refused_;
  bool hold_armed_ = false;
  std::thread::id hold_except_;
  bool holding_ = false;
  std::thread::id held_thread_;
  bool released_ = false;
};

}  // namespace corvane::testing
