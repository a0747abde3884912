#include "store/sqlite/transaction.h"

namespace corvane::store::sqlite {

Result<Transaction> Transaction::BeginWrite(Database& db) {
  auto begun = db.ExecScript("BEGIN IMMEDIATE");
  if (!begun) return std::unexpected(begun.error());
  return Transaction(&db);
}

Status Transaction::Commit() {
  if (db_ == nullptr) return Fail("transaction already ended");
  auto done = db_->ExecScript("COMMIT");
  if (!done) {
    Rollback();
    return done;
  }
  db_ = nullptr;
  return Ok();
}

void Transaction::Rollback() {
  if (db_ == nullptr) return;
  // Fails harmlessly when SQLite already rolled back on its own (disk full,
  // interrupted); the transaction is over either way.
  (void)db_->ExecScript("ROLLBACK");
  db_ = nullptr;
}

}  // namespace corvane::store::sqlite
