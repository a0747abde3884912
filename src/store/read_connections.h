// The store's read connections: a read operation that finds the main
// connection taken by another reader runs on a connection of its own, so
// that readers run side by side (with the write-ahead log, beside this
// process's writer too) instead of sharing one connection and one read
// transaction.
//
// A reader is opened read-only and without SQLite's mutex
// (sqlite::Database::OpenReader), so it also skips the mutex round that a
// call on the main connection takes.
//
// A connection serves one operation at a time: the operation checks it out
// (Acquire) and hands it back when the lease ends, to the front of the idle
// ones (the most recently used has the warmest page cache). Connections are
// made on first need, at most max_open; when all are out, or a new one cannot
// be opened, the lease is empty and the operation waits for the main
// connection.
//
// No read transaction outlives its operation: a statement still running when
// a lease ends is reset then, so the next operation on that connection starts
// a fresh read transaction and sees every commit made meanwhile, by this
// process or another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/sqlite/database.h"

namespace corvane::store {

class ReadConnections {
  struct Connection {
    sqlite::Database db;
    uint64_t generation = 0;  // of the pool when opened
  };

 public:
  // settings: the statements every new connection runs before its first use.
  ReadConnections(std::string path, std::string settings, size_t max_open);
  ~ReadConnections();
  ReadConnections(const ReadConnections&) = delete;
  ReadConnections& operator=(const ReadConnections&) = delete;

  // One connection for one thread until the lease ends.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& o) noexcept;
    Lease& operator=(Lease&& o) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { Return(); }

    explicit operator bool() const { return conn_ != nullptr; }
    // Only on a lease that holds a connection.
    sqlite::Database& db() const;

   private:
    friend class ReadConnections;
    Lease(ReadConnections* pool, std::unique_ptr<Connection> conn);
    void Return();

    ReadConnections* pool_ = nullptr;
    std::unique_ptr<Connection> conn_;
  };

  // An idle connection, a new one while fewer than max_open are open, or an
  // empty lease.
  Lease Acquire();

  // Closes every idle connection; one out on a lease is closed when it comes
  // back. Later leases open new ones. The store calls it with its write lock
  // held (no lease is out then) before it closes, compacts or backs up the
  // file, or checkpoints it for a move.
  void CloseAll();

  // Connections open now, idle or out (tests).
  size_t OpenCount();

 private:
  void Take(std::unique_ptr<Connection> conn);

  const std::string path_;
  const std::string settings_;
  const size_t max_open_;

  std::mutex mu_;
  std::vector<std::unique_ptr<Connection>> idle_;  // under mu_; the most recently used last
  size_t open_ = 0;         // under mu_: of this generation, idle or out
  uint64_t generation_ = 0;  // under mu_: CloseAll makes a new one
};

}  // namespace corvane::store
