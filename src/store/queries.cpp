// The list query behind every message list and the counts of the bootstrap,
// the storage page and the tray.
#include <algorithm>
#include <mutex>
#include <optional>

#include "store/errors.h"
#include "store/mail_store.h"
#include "store/message_row.h"
#include "store/query_indexes.h"
#include "store/search_index.h"

namespace corvane::store {

namespace {

// A larger limit (an MCP tool may ask for one) grows the list as it fills.
constexpr int64_t kReserveRowsAtMost = 5000;

// One integer from a statement without parameters, or from the fallback
// statement (the same count without the store's index) when that fails; any
// error counts 0, since a badge or a counter must never hold up the window
// that shows it.
int64_t CountOrZero(sqlite::Database& db, std::string_view sql, std::string_view fallback_sql = {}) {
  auto count = [&](std::string_view statement) -> std::optional<int64_t> {
    auto stmt = db.Prepare(statement);
    if (!stmt) return std::nullopt;
    auto row = stmt->Step();
    if (!row || !*row) return std::nullopt;
    return stmt->Int(0);
  };
  if (auto n = count(sql)) return *n;
  if (fallback_sql.empty()) return 0;
  return count(fallback_sql).value_or(0);
}

}  // namespace

Result<std::vector<models::MailMessage>> MailStore::QueryMessages(const MessageQuery& q) {
  const QueryPlan plan = PlanMessageQuery(q);

  auto reading = LockForReading();
  if (!reading) return Fail(reading.error());
  sqlite::Database& db = reading->db();
  auto run = [&](const std::string& sql, const std::optional<std::string>& narrowing)
      -> Result<std::vector<models::MailMessage>> {
    auto stmt = db.Prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    int index = 1;
    if (narrowing) stmt->BindText(index++, *narrowing);
    for (const std::string& arg : plan.args) stmt->BindText(index++, arg);
    stmt->BindInt(index, plan.limit);
    // Lists are mostly full: a list that grows by doubling moves every
    // message it holds about once more.
    return stmt->ReadAllInPlace<models::MailMessage>(
        [&](const sqlite::Statement& row, models::MailMessage& m) { ScanMessageRowInto(row, q.IncludeBodies, m); },
        static_cast<size_t>(std::min<int64_t>(plan.limit, kReserveRowsAtMost)));
  };
  // The three statements give the same rows; each later one serves a file
  // that lacks what the earlier one names (an index dropped by hand, or by
  // another program: that shows only when the statement first runs).
  if (auto narrowing = SearchNarrowing(db, plan.search_patterns)) {
    if (auto got = run(NarrowedMessageQuerySql(q, plan), narrowing)) return got;
  }
  if (auto got = run(MessageQuerySql(q, plan), std::nullopt)) return got;
  return run(PlainMessageQuerySql(q, plan), std::nullopt);
}

StoreCounts MailStore::Counts() {
  auto reading = LockForReading();
  if (!reading) return {};
  sqlite::Database& db = reading->db();
  StoreCounts c;
  c.accounts = CountOrZero(db, "SELECT COUNT(*) FROM accounts");
  c.messages = CountOrZero(db, "SELECT COUNT(*) FROM messages");
  c.attachments = CountOrZero(db, std::string("SELECT ") + kListedAttachmentsCount,
                              "SELECT COUNT(*) FROM attachments WHERE is_inline = 0");
  return c;
}

int64_t MailStore::TotalInboxUnread() {
  auto reading = LockForReading();
  if (!reading) return 0;
  sqlite::Database& db = reading->db();
  return CountOrZero(db, "SELECT COUNT(*) FROM messages WHERE folder_role = 'inbox' AND is_read = 0");
}

int64_t MailStore::CountStarred() {
  auto reading = LockForReading();
  if (!reading) return 0;
  sqlite::Database& db = reading->db();
  return CountOrZero(db, "SELECT COUNT(*) FROM messages WHERE is_starred = 1 AND folder_role != 'trash'");
}

int64_t MailStore::CountTodos() {
  auto reading = LockForReading();
  if (!reading) return 0;
  sqlite::Database& db = reading->db();
  return CountOrZero(db,
                     "SELECT COUNT(*) FROM messages WHERE (snooze_until > 0 OR label != '' OR note != '') "
                     "AND folder_role != 'trash'");
}

}  // namespace corvane::store
