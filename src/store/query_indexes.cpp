#include "store/query_indexes.h"

namespace corvane::store {

namespace {

// The count and catalogue indexes cover the columns their query reads, so
// it never visits the message rows with their bodies, nor the attachment
// rows, each of which fills a page or more with its bytes. The two unread ones
// hold only unread rows, in date order: an unread list (of all folders or of
// one) then reads just the rows it returns instead of testing every row of
// the date range, and marking a message read only drops its entry. The list
// views of one account walk that account's mail newest first and test every
// view and flag condition on the index entry, so only returned rows are read;
// without it an account's unread or to-do list read and sorted all its mail.
constexpr const char* kQueryIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_messages_role_read ON messages(folder_role, is_read);
CREATE INDEX IF NOT EXISTS idx_messages_starred_date ON messages(is_starred, date_unix DESC, folder_role);
CREATE INDEX IF NOT EXISTS idx_messages_todo_date ON messages(date_unix DESC, folder_role)
  WHERE snooze_until > 0 OR label != '' OR note != '';
CREATE INDEX IF NOT EXISTS idx_messages_role_id ON messages(folder_role, id);
CREATE INDEX IF NOT EXISTS idx_messages_unread_date ON messages(date_unix DESC, folder_role) WHERE is_read = 0;
CREATE INDEX IF NOT EXISTS idx_messages_unread_folder_date ON messages(folder_id, date_unix DESC) WHERE is_read = 0;
CREATE INDEX IF NOT EXISTS idx_messages_account_date ON messages(account_id, date_unix DESC, folder_id, folder_role,
  is_read, is_starred, has_attachments, snooze_until, label, note);
CREATE INDEX IF NOT EXISTS idx_messages_catalog ON messages(id, folder_role, date_unix, account_id, subject, from_name,
  from_address);
CREATE INDEX IF NOT EXISTS idx_attachments_catalog ON attachments(is_inline, message_id, id, filename, mime_type, size);
)sql";

}  // namespace

Status CreateQueryIndexes(sqlite::Database& db) { return db.ExecScript(kQueryIndexes); }

}  // namespace corvane::store
