#include "store/query_indexes.h"

namespace corvane::store {

namespace {

// Each index covers the columns its query reads, so the query never visits
// the message rows with their bodies.
constexpr const char* kQueryIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_messages_role_read ON messages(folder_role, is_read);
CREATE INDEX IF NOT EXISTS idx_messages_starred_date ON messages(is_starred, date_unix DESC, folder_role);
CREATE INDEX IF NOT EXISTS idx_messages_todo_date ON messages(date_unix DESC, folder_role)
  WHERE snooze_until > 0 OR label != '' OR note != '';
CREATE INDEX IF NOT EXISTS idx_messages_role_id ON messages(folder_role, id);
CREATE INDEX IF NOT EXISTS idx_messages_catalog ON messages(id, folder_role, date_unix, account_id, subject, from_name,
  from_address);
)sql";

}  // namespace

Status CreateQueryIndexes(sqlite::Database& db) { return db.ExecScript(kQueryIndexes); }

}  // namespace corvane::store
