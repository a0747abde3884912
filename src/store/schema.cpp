#include "store/schema.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/query_indexes.h"
#include "store/search_index.h"
#include "store/sqlite/transaction.h"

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
CREATE INDEX IF NOT EXISTS idx_messages_folder_read ON messages(folder_id, is_read);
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

// The schema's first indexes whose columns (in order, direction and
// collation) lead one of the store's own indexes: that one serves every
// look-up they served, and with both every write kept the same entries
// twice. They are dropped once it exists, and never made again.
constexpr SupersededIndex kSupersededIndexes[] = {
    {"idx_messages_date", "CREATE INDEX idx_messages_date ON messages(date_unix DESC)", "idx_messages_list_date"},
    {"idx_messages_role", "CREATE INDEX idx_messages_role ON messages(folder_role)", "idx_messages_role_read"},
    {"idx_messages_folder_date", "CREATE INDEX idx_messages_folder_date ON messages(folder_id, date_unix DESC)",
     "idx_messages_list_folder"},
    {"idx_messages_role_date", "CREATE INDEX idx_messages_role_date ON messages(folder_role, date_unix DESC)",
     "idx_messages_list_role"},
    {"idx_messages_from_addr", "CREATE INDEX idx_messages_from_addr ON messages(from_address COLLATE NOCASE)",
     "idx_messages_sender"},
};

// One of the store's own indexes: its name and the statement that creates it.
struct StoreIndex {
  std::string name;
  std::string sql;
};

// The placeholder index first: an upsert of server copies without it scans
// the folder for every message. Each statement of the scripts creates one
// index, named after IF NOT EXISTS.
const std::vector<StoreIndex>& StoreIndexes() {
  static const std::vector<StoreIndex> indexes = [] {
    std::vector<StoreIndex> out;
    const std::string scripts = std::string(kExtraIndexes) + QueryIndexScript();
    constexpr std::string_view kIfNotExists = "IF NOT EXISTS ";
    for (size_t from = 0; from < scripts.size();) {
      size_t end = scripts.find(';', from);
      if (end == std::string::npos) end = scripts.size();
      std::string sql = scripts.substr(from, end - from);
      from = end + 1;
      const size_t at = sql.find(kIfNotExists);
      if (at == std::string::npos) continue;  // blank text between statements
      const size_t name_at = at + kIfNotExists.size();
      out.push_back({sql.substr(name_at, sql.find(' ', name_at) - name_at), std::move(sql)});
    }
    return out;
  }();
  return indexes;
}

Result<std::set<std::string>> IndexNames(sqlite::Database& db) {
  auto stmt = db.Prepare("SELECT name FROM sqlite_schema WHERE type = 'index'");
  if (!stmt) return std::unexpected(stmt.error());
  auto names = stmt->ReadAll([](const sqlite::Statement& s) { return s.Text(0); });
  if (!names) return std::unexpected(names.error());
  return std::set<std::string>(names->begin(), names->end());
}

Result<std::vector<const StoreIndex*>> MissingIndexes(sqlite::Database& db) {
  auto names = IndexNames(db);
  if (!names) return std::unexpected(names.error());
  std::vector<const StoreIndex*> missing;
  for (const StoreIndex& index : StoreIndexes()) {
    if (!names->contains(index.name)) missing.push_back(&index);
  }
  return missing;
}

// Drops each superseded index whose successor the file has.
Status DropSupersededIndexes(sqlite::Database& db) {
  auto names = IndexNames(db);
  if (!names) return std::unexpected(names.error());
  for (const SupersededIndex& old : kSupersededIndexes) {
    if (!names->contains(old.name) || !names->contains(old.by)) continue;
    if (auto dropped = db.ExecScript(std::string("DROP INDEX IF EXISTS ") + old.name); !dropped) return dropped;
  }
  return Ok();
}

Result<bool> HasColumn(sqlite::Database& db, const char* table, const char* column) {
  auto stmt = db.Prepare("SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->BindAll(table, column);
  return stmt->Step();
}

}  // namespace

std::span<const SupersededIndex> SupersededIndexes() { return kSupersededIndexes; }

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
  if (auto dropped = DropRetiredQueryIndexes(db); !dropped) return dropped;
  // A file without mail gets its indexes at once; on one with mail that
  // lacks them the build reads every message, and is left to the background.
  auto has_mail = db.Prepare("SELECT 1 FROM messages LIMIT 1");
  if (!has_mail) return std::unexpected(has_mail.error());
  auto row = has_mail->Step();
  if (!row) return std::unexpected(row.error());
  has_mail = sqlite::Statement();
  if (!*row) {
    for (const StoreIndex& index : StoreIndexes()) {
      if (auto created = db.ExecScript(index.sql); !created) return created;
    }
  }
  if (auto dropped = DropSupersededIndexes(db); !dropped) return dropped;
  // Without the search index (an SQLite without FTS5) every search runs the
  // plain statement; the store works the same, only slower.
  (void)CreateSearchIndex(db);
  return Ok();
}

Result<int> CountMissingIndexes(sqlite::Database& db) {
  auto missing = MissingIndexes(db);
  if (!missing) return std::unexpected(missing.error());
  return static_cast<int>(missing->size());
}

Result<std::optional<std::string>> BuildMissingIndex(sqlite::Database& db) {
  auto missing = MissingIndexes(db);
  if (!missing) return std::unexpected(missing.error());
  if (missing->empty()) return std::optional<std::string>();
  const StoreIndex& index = *missing->front();
  auto tx = sqlite::Transaction::BeginWrite(db);
  if (!tx) return std::unexpected(tx.error());
  if (auto created = db.ExecScript(index.sql); !created) return std::unexpected(created.error());
  // The schema's index it supersedes goes in the same transaction: the file
  // holds one of the two at every moment.
  for (const SupersededIndex& old : kSupersededIndexes) {
    if (index.name != old.by) continue;
    if (auto dropped = db.ExecScript(std::string("DROP INDEX IF EXISTS ") + old.name); !dropped) {
      return std::unexpected(dropped.error());
    }
  }
  if (auto done = tx->Commit(); !done) return std::unexpected(done.error());
  return std::optional<std::string>(index.name);
}

}  // namespace corvane::store
