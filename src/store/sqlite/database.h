// One SQLite connection, owned, closed on destruction. The store's main
// connection is opened with the library's own locking, so that a shared read
// lock in the store may step statements from several threads; a reader of
// its own (OpenReader) goes without, for one thread at a time.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "common/error.h"
#include "store/sqlite/statement.h"

namespace corvane::store::sqlite {

class Database {
 public:
  Database() = default;
  ~Database() { (void)Close(); }  // nobody is left to hear a close error
  Database(Database&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Database& operator=(Database&& o) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens (or creates) the file for reading and writing. SQLite reads the
  // file only when the first statement runs, so a file that is not a
  // database fails at that statement, not here.
  static Result<Database> Open(const std::string& path);
  // Opens an existing file for reading only, without SQLite's mutex: every
  // call on the connection (each column of each row too) skips taking it,
  // and the caller makes sure that one thread at a time uses the connection
  // and the statements prepared on it.
  static Result<Database> OpenReader(const std::string& path);
  // Opens (or creates) the file for reading and writing without SQLite's
  // mutex, with the same promise from the caller as OpenReader.
  static Result<Database> OpenUnlocked(const std::string& path);

  bool IsOpen() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }

  // Runs a script of one or more statements without parameters.
  Status ExecScript(std::string_view sql);
  Result<Statement> Prepare(std::string_view sql);

  // Prepares, binds the values in order and runs a statement to its end;
  // answers the number of rows it changed.
  template <typename... Args>
  Result<int64_t> Exec(std::string_view sql, const Args&... args) {
    auto stmt = Prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    stmt->BindAll(args...);
    auto done = stmt->Run();
    if (!done) return std::unexpected(done.error());
    return Changes();
  }

  // The same, for statements whose change count does not matter.
  template <typename... Args>
  Status Run(std::string_view sql, const Args&... args) {
    auto changed = Exec(sql, args...);
    if (!changed) return std::unexpected(changed.error());
    return Ok();
  }

  // Rows changed by the last INSERT, UPDATE or DELETE of this connection.
  int64_t Changes() const;

  // Closes the connection; the handle is gone afterwards even when SQLite
  // reports an error (statements still open keep it alive until finalized).
  Status Close();

  // The connection's latest error text for a result code.
  Error LastError(int rc) const;

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  static Result<Database> OpenWithFlags(const std::string& path, int flags);
  sqlite3* db_ = nullptr;
};

}  // namespace corvane::store::sqlite
