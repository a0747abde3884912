#include "store/schema.h"

#include <string>

#include "store/query_indexes.h"
#include "store/search_index.h"

namespace corvane::store {
namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  id TEXT PRIMARY KEY,
  display_name TEXT NOT NULL,
  email_address TEXT NOT NULL,
  provider_id TEXT NOT NULL,
  imap_host TEXT NOT NULL,
  imap_port INTEGER NOT NULL,
  imap_security TEXT NOT NULL,
  smtp_host TEXT NOT NULL,
  smtp_port INTEGER NOT NULL,
  smtp_security TEXT NOT NULL,
  auth_method TEXT NOT NULL DEFAULT 'password',
  oauth_provider TEXT NOT NULL DEFAULT '',
  oauth_client_id TEXT NOT NULL DEFAULT '',
  requires_imap_id INTEGER NOT NULL DEFAULT 0,
  signature TEXT NOT NULL DEFAULT '',
  color TEXT NOT NULL DEFAULT 'blue',
  is_enabled INTEGER NOT NULL DEFAULT 1,
  is_demo INTEGER NOT NULL DEFAULT 0,
  last_sync_date TEXT DEFAULT '',
  last_error TEXT DEFAULT ''
);
CREATE TABLE IF NOT EXISTS folders (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL,
  imap_name TEXT NOT NULL,
  display_name TEXT NOT NULL,
  role TEXT NOT NULL,
  unread_count INTEGER NOT NULL DEFAULT 0,
  total_count INTEGER NOT NULL DEFAULT 0,
  uid_validity INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY (account_id) REFERENCES accounts(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS messages (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL,
  folder_id TEXT NOT NULL,
  folder_role TEXT NOT NULL,
  uid INTEGER NOT NULL,
  message_id_header TEXT DEFAULT '',
  in_reply_to TEXT DEFAULT '',
  references_header TEXT DEFAULT '',
  subject TEXT NOT NULL DEFAULT '',
  from_name TEXT DEFAULT '',
  from_address TEXT NOT NULL DEFAULT '',
  to_json TEXT NOT NULL DEFAULT '[]',
  cc_json TEXT NOT NULL DEFAULT '[]',
  bcc_json TEXT NOT NULL DEFAULT '[]',
  date_unix INTEGER NOT NULL,
  snippet TEXT NOT NULL DEFAULT '',
  text_body TEXT DEFAULT '',
  html_body TEXT DEFAULT '',
  is_read INTEGER NOT NULL DEFAULT 0,
  is_starred INTEGER NOT NULL DEFAULT 0,
  has_attachments INTEGER NOT NULL DEFAULT 0,
  is_body_loaded INTEGER NOT NULL DEFAULT 0,
  size INTEGER NOT NULL DEFAULT 0,
  label TEXT DEFAULT '',
  note TEXT DEFAULT '',
  snooze_until INTEGER DEFAULT 0,
  FOREIGN KEY (account_id) REFERENCES accounts(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_messages_account_folder ON messages(account_id, folder_id);
CREATE INDEX IF NOT EXISTS idx_messages_date ON messages(date_unix DESC);
CREATE INDEX IF NOT EXISTS idx_messages_role ON messages(folder_role);
CREATE INDEX IF NOT EXISTS idx_messages_folder_read ON messages(folder_id, is_read);
CREATE INDEX IF NOT EXISTS idx_messages_folder_date ON messages(folder_id, date_unix DESC);
CREATE INDEX IF NOT EXISTS idx_messages_role_date ON messages(folder_role, date_unix DESC);
CREATE INDEX IF NOT EXISTS idx_messages_from_addr ON messages(from_address COLLATE NOCASE);
CREATE TABLE IF NOT EXISTS attachments (
  id TEXT PRIMARY KEY,
  message_id TEXT NOT NULL,
  filename TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  size INTEGER NOT NULL DEFAULT 0,
  content_id TEXT DEFAULT '',
  is_inline INTEGER NOT NULL DEFAULT 0,
  data BLOB DEFAULT NULL,
  FOREIGN KEY (message_id) REFERENCES messages(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_attachments_message_id ON attachments(message_id);
CREATE INDEX IF NOT EXISTS idx_attachments_inline ON attachments(is_inline, message_id);
CREATE TABLE IF NOT EXISTS rules (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  is_enabled INTEGER NOT NULL DEFAULT 1,
  account_id TEXT DEFAULT '',
  match_field TEXT NOT NULL,
  match_keyword TEXT NOT NULL,
  action TEXT NOT NULL,
  target_folder_id TEXT DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS templates (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  category TEXT NOT NULL,
  subject TEXT NOT NULL,
  body TEXT NOT NULL,
  is_built_in INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS vip_contacts (
  address TEXT PRIMARY KEY
);
CREATE TABLE IF NOT EXISTS kv_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

// Indexes the store adds beyond the schema's own, each for a measured need.
// The placeholder lookup of every upserted server copy searches its folder by
// Message-ID; without this it scans the whole folder, and a chunk of 50 into
// a folder of 50,000 messages took about a second.
constexpr const char* kExtraIndexes =
    "CREATE INDEX IF NOT EXISTS idx_messages_folder_message_id ON messages(folder_id, message_id_header);";

Result<bool> HasColumn(sqlite::Database& db, const char* table, const char* column) {
  auto stmt = db.Prepare("SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->BindAll(table, column);
  return stmt->Step();
}

}  // namespace

Status Migrate(sqlite::Database& db) {
  if (auto created = db.ExecScript(kSchema); !created) return created;
  // Files made before UIDVALIDITY was kept lack the column; their folders
  // gain it as 0, "unknown". On a current file the statement fails because
  // the column exists. Any other failure (the other program holding the
  // lock past the time-out) would leave every later folder read broken, so
  // it is reported rather than ignored.
  auto added = db.ExecScript("ALTER TABLE folders ADD COLUMN uid_validity INTEGER NOT NULL DEFAULT 0");
  if (!added) {
    auto present = HasColumn(db, "folders", "uid_validity");
    if (!present) return std::unexpected(present.error());
    if (!*present) return added;
  }
  if (auto extra = db.ExecScript(kExtraIndexes); !extra) return extra;
  if (auto indexes = CreateQueryIndexes(db); !indexes) return indexes;
  // Without the search index (an SQLite without FTS5) every search runs the
  // plain statement; the store works the same, only slower.
  (void)CreateSearchIndex(db);
  return Ok();
}

}  // namespace corvane::store
