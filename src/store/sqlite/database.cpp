#include "store/sqlite/database.h"

#include <optional>

namespace corvane::store::sqlite {

Database& Database::operator=(Database&& o) noexcept {
  if (this != &o) {
    (void)Close();
    db_ = o.db_;
    o.db_ = nullptr;
  }
  return *this;
}

Result<Database> Database::Open(const std::string& path) {
  return OpenWithFlags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX);
}

Result<Database> Database::OpenReader(const std::string& path) {
  return OpenWithFlags(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
}

Result<Database> Database::OpenUnlocked(const std::string& path) {
  return OpenWithFlags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
}

Result<Database> Database::OpenWithFlags(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error err(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return std::unexpected(err);
  }
  sqlite3_extended_result_codes(db, 1);
  return Database(db);
}

Error Database::LastError(int rc) const {
  if (db_ == nullptr) return Error(sqlite3_errstr(rc));
  return Error(sqlite3_errmsg(db_));
}

Status Database::ExecScript(std::string_view sql) {
  std::string text(sql);
  sqlite3_mutex* mu = sqlite3_db_mutex(db_);
  sqlite3_mutex_enter(mu);
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
  std::optional<Error> err;
  if (rc != SQLITE_OK) err = Error(msg != nullptr ? msg : sqlite3_errstr(rc));
  sqlite3_free(msg);
  sqlite3_mutex_leave(mu);
  if (err) return std::unexpected(*err);
  return Ok();
}

Result<Statement> Database::Prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_mutex* mu = sqlite3_db_mutex(db_);
  sqlite3_mutex_enter(mu);
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  // A statement is compiled against the schema as this connection last read
  // it. When another connection has changed the schema since, and the
  // statement's triggers write a full-text table this connection has not
  // opened since, opening that table reads the file in the middle of the
  // compile, finds the schema changed and reloads it under the compile,
  // which fails with SQLITE_SCHEMA ("no such table: messages"), and SQLite's
  // own single retry can fail the same way. Compiled again against the
  // schema now read, it succeeds; a statement that keeps failing so after a
  // few attempts is reported.
  for (int retry = 0; rc == SQLITE_SCHEMA && retry < 4; ++retry) {
    sqlite3_finalize(stmt);
    stmt = nullptr;
    rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  }
  if (rc != SQLITE_OK) {
    Error err(sqlite3_errmsg(db_));
    sqlite3_mutex_leave(mu);
    sqlite3_finalize(stmt);
    return std::unexpected(err);
  }
  sqlite3_mutex_leave(mu);
  return Statement(stmt);
}

int64_t Database::Changes() const { return sqlite3_changes64(db_); }

Status Database::Close() {
  if (db_ == nullptr) return Ok();
  sqlite3* db = db_;
  db_ = nullptr;
  int rc = sqlite3_close_v2(db);
  if (rc != SQLITE_OK) return Fail(sqlite3_errstr(rc));
  return Ok();
}

}  // namespace corvane::store::sqlite
