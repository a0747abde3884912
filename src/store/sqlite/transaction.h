// A transaction that rolls back unless it was committed.
#pragma once

#include "common/error.h"
#include "store/sqlite/database.h"

namespace corvane::store::sqlite {

class Transaction {
 public:
  // Writers begin IMMEDIATE: the write lock is taken up front, under the busy
  // time-out, so a transaction that reads before it writes can never fail at
  // its first write because the other program committed in between.
  static Result<Transaction> BeginWrite(Database& db);

  Transaction(Transaction&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() { Rollback(); }

  // Commits; on failure the transaction is rolled back and the error returned.
  Status Commit();
  void Rollback();

 private:
  explicit Transaction(Database* db) : db_(db) {}
  Database* db_;
};

}  // namespace corvane::store::sqlite
