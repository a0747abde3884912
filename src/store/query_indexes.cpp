#include "store/query_indexes.h"

namespace corvane::store {

namespace {

// A row stores its columns in schema order, and the text and HTML bodies
// come before is_read, is_starred, has_attachments, is_body_loaded, size,
// label, note and snooze_until. A message of real size keeps its bodies on
// overflow pages, and reading a column behind them means following the whole
// overflow chain, so the list indexes carry these eight columns: a list then
// reads from the row only what precedes the bodies, which sits on its first
// page. The all-mail index also carries the sender, so that a "from:" search
// tests it without reading the row.
//
// The count and catalogue indexes cover the columns their query reads, so
// it never visits the message rows with their bodies, nor the attachment
// rows, each of which fills a page or more with its bytes. The two unread ones
// hold only unread rows, in date order, for marking a scope read; the
// starred and to-do ones hold only those rows, so their lists and counts read
// nothing else; the listed attachments (not inline) are looked up by their
// message. The sender index serves the count of one sender's mail and the
// contact list, which reads it whole in address order. The catalogue index
// (by id) serves the same-subject statement, which reads the subjects
// through it rather than through the rows.
//
// The two attached-mail indexes hold only messages whose attachment mark is
// set: an attachment row is only ever written together with its message's
// mark in the same transaction, and no write lowers the mark (it is merged
// with MAX), so every message with attachment rows is among them. The
// catalogue reads the mail outside the trash newest first from one, joining
// each message's listed attachments, so it needs no sort, and checks by its
// count that it found them all (rows another program wrote without the mark
// send it to the plain statement); the count takes away from all listed
// attachments those of the trash's attached mail (the other), a few
// thousand look-ups fewer than joining every trash message.
constexpr const char* kQueryIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_messages_list_date ON messages(date_unix DESC, folder_role, is_read, is_starred,
  has_attachments, is_body_loaded, size, label, note, snooze_until, from_name, from_address);
CREATE INDEX IF NOT EXISTS idx_messages_list_folder ON messages(folder_id, date_unix DESC, folder_role, is_read,
  is_starred, has_attachments, is_body_loaded, size, label, note, snooze_until);
CREATE INDEX IF NOT EXISTS idx_messages_list_role ON messages(folder_role, date_unix DESC, is_read, is_starred,
  has_attachments, is_body_loaded, size, label, note, snooze_until);
CREATE INDEX IF NOT EXISTS idx_messages_list_account ON messages(account_id, date_unix DESC, folder_id, folder_role,
  is_read, is_starred, has_attachments, is_body_loaded, size, label, note, snooze_until);
CREATE INDEX IF NOT EXISTS idx_messages_list_starred ON messages(date_unix DESC, folder_role, is_read, is_starred,
  has_attachments, is_body_loaded, size, label, note, snooze_until) WHERE is_starred = 1;
CREATE INDEX IF NOT EXISTS idx_messages_list_todo ON messages(date_unix DESC, folder_role, is_read, is_starred,
  has_attachments, is_body_loaded, size, label, note, snooze_until) WHERE snooze_until > 0 OR label != '' OR note != '';
CREATE INDEX IF NOT EXISTS idx_messages_role_read ON messages(folder_role, is_read);
CREATE INDEX IF NOT EXISTS idx_messages_role_id ON messages(folder_role, id);
CREATE INDEX IF NOT EXISTS idx_messages_unread_date ON messages(date_unix DESC, folder_role) WHERE is_read = 0;
CREATE INDEX IF NOT EXISTS idx_messages_unread_folder_date ON messages(folder_id, date_unix DESC) WHERE is_read = 0;
CREATE INDEX IF NOT EXISTS idx_messages_catalog ON messages(id, folder_role, date_unix, account_id, subject, from_name,
  from_address);
CREATE INDEX IF NOT EXISTS idx_messages_sender ON messages(from_address COLLATE NOCASE, folder_role, from_name,
  account_id, date_unix);
CREATE INDEX IF NOT EXISTS idx_attachments_listed ON attachments(message_id, id, filename, mime_type, size,
  is_inline) WHERE is_inline = 0;
CREATE INDEX IF NOT EXISTS idx_messages_attached_date ON messages(date_unix DESC, id, account_id, subject, from_name,
  from_address, folder_role, has_attachments) WHERE has_attachments != 0 AND folder_role != 'trash';
CREATE INDEX IF NOT EXISTS idx_messages_trash_attached ON messages(id, folder_role, has_attachments)
  WHERE has_attachments != 0 AND folder_role = 'trash';
)sql";

// Indexes of earlier versions that these replace.
constexpr const char* kRetiredIndexes = R"sql(
DROP INDEX IF EXISTS idx_messages_account_date;
DROP INDEX IF EXISTS idx_messages_starred_date;
DROP INDEX IF EXISTS idx_messages_todo_date;
DROP INDEX IF EXISTS idx_attachments_catalog;
)sql";

}  // namespace

const char* ListIndexFor(const MessageQuery& q) {
  if (!q.FolderID.empty()) return "idx_messages_list_folder";
  if (!q.AccountID.empty()) return "idx_messages_list_account";
  if (!q.FolderRole.empty()) return "idx_messages_list_role";
  // The partial indexes serve only queries whose conditions include theirs.
  if (q.StarredOnly) return "idx_messages_list_starred";
  if (q.TodoOnly) return "idx_messages_list_todo";
  return "idx_messages_list_date";
}

const char* QueryIndexScript() { return kQueryIndexes; }

Status DropRetiredQueryIndexes(sqlite::Database& db) { return db.ExecScript(kRetiredIndexes); }

}  // namespace corvane::store
