#include "store/sqlite/statement.h"

namespace corvane::store::sqlite {

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    sqlite3_finalize(stmt_);
    stmt_ = o.stmt_;
    bind_rc_ = o.bind_rc_;
    o.stmt_ = nullptr;
  }
  return *this;
}

void Statement::BindInt(int index, int64_t v) { NoteBind(sqlite3_bind_int64(stmt_, index, v)); }

void Statement::BindText(int index, std::string_view v) {
  NoteBind(sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::BindBlob(int index, std::string_view v) {
  // A zero-length blob is still a blob, not NULL.
  NoteBind(sqlite3_bind_blob64(stmt_, index, v.empty() ? "" : v.data(), v.size(), SQLITE_TRANSIENT));
}

void Statement::BindNull(int index) { NoteBind(sqlite3_bind_null(stmt_, index)); }

Result<bool> Statement::Step() {
  if (bind_rc_ != SQLITE_OK) return Fail(std::string("bind: ") + sqlite3_errstr(bind_rc_));
  sqlite3* db = sqlite3_db_handle(stmt_);
  // The connection may be shared by reader threads; hold its mutex so the
  // error text read below is the one of this step.
  sqlite3_mutex* mu = sqlite3_db_mutex(db);
  sqlite3_mutex_enter(mu);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
    sqlite3_mutex_leave(mu);
    return rc == SQLITE_ROW;
  }
  Error err(sqlite3_errmsg(db));
  sqlite3_mutex_leave(mu);
  sqlite3_reset(stmt_);
  return std::unexpected(err);
}

Status Statement::Run() {
  for (;;) {
    auto row = Step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return Ok();
  }
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_rc_ = SQLITE_OK;
}

// One column call, then the value's own accessors: the column calls take the
// connection's mutex each, the value accessors do not, so they run under it
// here (the value returned by sqlite3_column_value may only be read with the
// connection's mutex held).
std::string_view Statement::TextView(int col) const {
  sqlite3_mutex* mu = row_locked_ ? nullptr : sqlite3_db_mutex(sqlite3_db_handle(stmt_));
  sqlite3_mutex_enter(mu);  // a null mutex is no mutex
  sqlite3_value* v = sqlite3_column_value(stmt_, col);
  const unsigned char* p = sqlite3_value_text(v);
  std::string_view out;
  if (p != nullptr) out = {reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(v))};
  sqlite3_mutex_leave(mu);
  return out;
}

std::string Statement::Text(int col) const { return std::string(TextView(col)); }

std::string Statement::BlobBytes(int col) const {
  const void* p = sqlite3_column_blob(stmt_, col);
  if (p == nullptr) return {};
  return std::string(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

}  // namespace corvane::store::sqlite
