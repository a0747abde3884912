// The list query behind every message list and the counts of the bootstrap,
// the storage page and the tray.
#include <mutex>

#include "store/errors.h"
#include "store/mail_store.h"
#include "store/message_row.h"

namespace corvane::store {

namespace {

// One integer from a statement without parameters; any error counts 0, since
// a badge or a counter must never hold up the window that shows it.
int64_t CountOrZero(sqlite::Database& db, std::string_view sql) {
  auto stmt = db.Prepare(sql);
  if (!stmt) return 0;
  auto row = stmt->Step();
  if (!row || !*row) return 0;
  return stmt->Int(0);
}

}  // namespace

Result<std::vector<models::MailMessage>> MailStore::QueryMessages(const MessageQuery& q) {
  const QueryPlan plan = PlanMessageQuery(q);
  const std::string sql = MessageQuerySql(q, plan);

  auto lock = LockOpen<ReadLock>();
  if (!lock) return Fail(lock.error());
  auto stmt = db_.Prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  int index = 1;
  for (const std::string& arg : plan.args) stmt->BindText(index++, arg);
  stmt->BindInt(index, plan.limit);
  return stmt->ReadAll([&](const sqlite::Statement& row) { return ScanMessageRow(row, q.IncludeBodies); });
}

StoreCounts MailStore::Counts() {
  auto lock = LockOpen<ReadLock>();
  if (!lock) return {};
  StoreCounts c;
  c.accounts = CountOrZero(db_, "SELECT COUNT(*) FROM accounts");
  c.messages = CountOrZero(db_, "SELECT COUNT(*) FROM messages");
  c.attachments = CountOrZero(db_, "SELECT COUNT(*) FROM attachments WHERE is_inline = 0");
  return c;
}

int64_t MailStore::TotalInboxUnread() {
  auto lock = LockOpen<ReadLock>();
  if (!lock) return 0;
  return CountOrZero(db_, "SELECT COUNT(*) FROM messages WHERE folder_role = 'inbox' AND is_read = 0");
}

int64_t MailStore::CountStarred() {
  auto lock = LockOpen<ReadLock>();
  if (!lock) return 0;
  return CountOrZero(db_, "SELECT COUNT(*) FROM messages WHERE is_starred = 1 AND folder_role != 'trash'");
}

int64_t MailStore::CountTodos() {
  auto lock = LockOpen<ReadLock>();
  if (!lock) return 0;
  return CountOrZero(db_,
                     "SELECT COUNT(*) FROM messages WHERE (snooze_until > 0 OR label != '' OR note != '') "
                     "AND folder_role != 'trash'");
}

}  // namespace corvane::store
