// A prepared statement with typed binding and column reading.
//
// Parameters are numbered from 1 and columns from 0, as in SQLite. Text and
// blobs are copied when bound, so the caller's buffers need not outlive the
// call. A NULL column reads as 0, the empty text or the empty blob; ask
// IsNull() where the difference matters.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/error.h"

namespace corvane::store::sqlite {

// Marks bytes to be bound as a BLOB rather than as text.
struct Blob {
  std::string_view bytes;
};

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& o) noexcept : stmt_(o.stmt_), bind_rc_(o.bind_rc_) { o.stmt_ = nullptr; }
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void BindInt(int index, int64_t v);
  void BindText(int index, std::string_view v);
  void BindBlob(int index, std::string_view v);
  void BindNull(int index);

  // Binds every value in order from parameter 1: integers and bools as
  // INTEGER, text as TEXT, Blob as BLOB, std::nullopt and empty optionals as
  // NULL.
  template <typename... Args>
  void BindAll(const Args&... args) {
    int index = 1;
    (BindValue(index++, args), ...);
  }

  // Advances to the next row: true on a row, false once the statement is done.
  // A value that could not be bound (too big for SQLite) fails the step
  // rather than leaving the parameter NULL.
  Result<bool> Step();
  // Steps to the end, ignoring any rows.
  Status Run();
  // Steps through every row, turning each into a value with read_row; the
  // first failing step ends the read with its error and no list.
  // expected_rows only sizes the list up front.
  template <typename F>
  auto ReadAll(F&& read_row, size_t expected_rows = 0)
      -> Result<std::vector<std::invoke_result_t<F&, const Statement&>>> {
    std::vector<std::invoke_result_t<F&, const Statement&>> out;
    out.reserve(expected_rows);
    for (;;) {
      auto row = Step();
      if (!row) return std::unexpected(row.error());
      if (!*row) return out;
      out.push_back(read_row(static_cast<const Statement&>(*this)));
    }
  }

  // ReadAll for values too large to move cheaply: each row is read by
  // read_row(row, value) into a value made in place at the end of the list.
  template <typename T, typename F>
  Result<std::vector<T>> ReadAllInPlace(F&& read_row, size_t expected_rows = 0) {
    std::vector<T> out;
    out.reserve(expected_rows);
    for (;;) {
      auto row = Step();
      if (!row) return std::unexpected(row.error());
      if (!*row) return out;
      read_row(static_cast<const Statement&>(*this), out.emplace_back());
    }
  }

  // Makes the statement ready to run again; bindings are cleared.
  void Reset();

  // Holds the connection's mutex while one row is read column by column: each
  // column call takes it again, and taking a mutex this thread already holds
  // costs no atomic operation. Reading a list row by row without it spends
  // about as long on the mutex as on the columns.
  class RowLock {
   public:
    explicit RowLock(const Statement& s) : s_(s), mu_(sqlite3_db_mutex(sqlite3_db_handle(s.stmt_))) {
      sqlite3_mutex_enter(mu_);
      s_.row_locked_ = true;
    }
    ~RowLock() {
      s_.row_locked_ = false;
      sqlite3_mutex_leave(mu_);
    }
    RowLock(const RowLock&) = delete;
    RowLock& operator=(const RowLock&) = delete;

   private:
    const Statement& s_;
    sqlite3_mutex* mu_;
  };

  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  bool Bool(int col) const { return Int(col) != 0; }
  std::string Text(int col) const;
  // The column's text without a copy; valid until the next Step or Reset.
  std::string_view TextView(int col) const;
  std::string BlobBytes(int col) const;
  bool IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int Type(int col) const { return sqlite3_column_type(stmt_, col); }
  int ColumnCount() const { return sqlite3_column_count(stmt_); }

 private:
  friend class Database;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}

  template <typename T>
  void BindValue(int index, const T& v) {
    if constexpr (std::is_same_v<T, std::nullopt_t>) {
      BindNull(index);
    } else if constexpr (std::is_same_v<T, Blob>) {
      BindBlob(index, v.bytes);
    } else if constexpr (std::is_same_v<T, bool>) {
      BindInt(index, v ? 1 : 0);
    } else if constexpr (std::is_integral_v<T>) {
      BindInt(index, static_cast<int64_t>(v));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      BindText(index, std::string_view(v));
    } else {
      if (v.has_value()) {
        BindValue(index, *v);
      } else {
        BindNull(index);
      }
    }
  }

  void NoteBind(int rc) {
    if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  }

  sqlite3_stmt* stmt_ = nullptr;
  int bind_rc_ = SQLITE_OK;
  mutable bool row_locked_ = false;  // a RowLock holds the connection's mutex
};

}  // namespace corvane::store::sqlite
