#include "store/read_connections.h"

#include <sqlite3.h>

#include <utility>

namespace corvane::store {

ReadConnections::ReadConnections(std::string path, std::string settings, size_t max_open)
    : path_(std::move(path)), settings_(std::move(settings)), max_open_(max_open) {}

ReadConnections::~ReadConnections() { CloseAll(); }

ReadConnections::Lease::Lease(ReadConnections* pool, std::unique_ptr<Connection> conn)
    : pool_(pool), conn_(std::move(conn)) {}

ReadConnections::Lease::Lease(Lease&& o) noexcept : pool_(o.pool_), conn_(std::move(o.conn_)) {}

ReadConnections::Lease& ReadConnections::Lease::operator=(Lease&& o) noexcept {
  if (this != &o) {
    Return();
    pool_ = o.pool_;
    conn_ = std::move(o.conn_);
  }
  return *this;
}

sqlite::Database& ReadConnections::Lease::db() const { return conn_->db; }

void ReadConnections::Lease::Return() {
  if (conn_ == nullptr) return;
  pool_->Take(std::move(conn_));
}

ReadConnections::Lease ReadConnections::Acquire() {
  uint64_t generation = 0;
  {
    std::lock_guard guard(mu_);
    if (!idle_.empty()) {
      std::unique_ptr<Connection> conn = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(conn));
    }
    if (open_ >= max_open_) return {};
    ++open_;
    generation = generation_;
  }
  // Opened outside the lock: the other operations need not wait for it.
  auto conn = std::make_unique<Connection>();
  conn->generation = generation;
  if (auto db = sqlite::Database::OpenReader(path_); db && db->ExecScript(settings_)) {
    conn->db = std::move(*db);
    return Lease(this, std::move(conn));
  }
  std::lock_guard guard(mu_);
  if (generation == generation_) --open_;
  return {};
}

void ReadConnections::Take(std::unique_ptr<Connection> conn) {
  sqlite3* h = conn->db.handle();
  // A statement stepped only part of the way keeps its read transaction
  // open, and with it the snapshot the next operation would read.
  for (sqlite3_stmt* s = sqlite3_next_stmt(h, nullptr); s != nullptr; s = sqlite3_next_stmt(h, s)) {
    if (sqlite3_stmt_busy(s) != 0) sqlite3_reset(s);
  }
  std::unique_lock guard(mu_);
  // A transaction left open by its operation (none begins one) is closed
  // with its connection rather than handed to the next.
  const bool reusable = conn->generation == generation_ && sqlite3_get_autocommit(h) != 0;
  if (reusable) {
    idle_.push_back(std::move(conn));
    return;
  }
  if (conn->generation == generation_) --open_;
  guard.unlock();
  conn.reset();
}

void ReadConnections::CloseAll() {
  std::vector<std::unique_ptr<Connection>> closing;
  {
    std::lock_guard guard(mu_);
    closing.swap(idle_);
    open_ = 0;
    ++generation_;
  }
  closing.clear();  // outside the lock: closing a connection unmaps its file
}

size_t ReadConnections::OpenCount() {
  std::lock_guard guard(mu_);
  return open_;
}

}  // namespace corvane::store
