// Local changes to stored messages: single fields, mark all read, empty trash.
#include <mutex>

#include "store/errors.h"
#include "store/mail_store.h"
#include "store/server_message.h"
#include "store/sqlite/transaction.h"

namespace corvane::store {
namespace {

// The conditions that narrow "mark all read" to one view, account or
// folder, and their values in binding order.
struct Scope {
  // Each fragment begins with " AND ", so it can only follow a WHERE clause that already holds a
  // condition.
  std::string sql;
  std::vector<std::string> values;
};

// Builds the fragment and its values side by side, so the nth "?" always matches the nth value.
// With view "inbox", account "a1" and no folder, the result is " AND account_id = ? AND
// folder_role = 'inbox'" with the one value "a1". With everything empty nothing is added, and the
// caller's statement covers all accounts and folders.
Scope ScopeOf(const std::string& view, const std::string& account_id, const std::string& folder_id) {
  Scope s;
  if (!account_id.empty()) {
    s.sql += " AND account_id = ?";
    s.values.push_back(account_id);
  }
  // A given folder wins over the view. Views other than the two inbox names add no role condition.
  if (!folder_id.empty()) {
    s.sql += " AND folder_id = ?";
    s.values.push_back(folder_id);
  } else if (view == "unifiedInbox" || view == "inbox") {
    s.sql += " AND folder_role = 'inbox'";
  }
  return s;
}

// The base sql must hold no "?" of its own, because the scope's values are bound from the first
// parameter on.
Result<sqlite::Statement> PrepareScoped(sqlite::Database& db, const std::string& sql, const Scope& scope) {
  auto stmt = db.Prepare(sql + scope.sql);
  if (!stmt) return stmt;
  // SQLite numbers parameters from 1, the vector from 0.
  for (size_t i = 0; i < scope.values.size(); ++i) stmt->BindText(static_cast<int>(i + 1), scope.values[i]);
  return stmt;
}

}  // namespace

Status MailStore::UpdateMessageRead(const std::string& message_id, bool read) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  return db_.Run("UPDATE messages SET is_read = ? WHERE id = ?", read, message_id);
}

Status MailStore::UpdateMessageStarred(const std::string& message_id, bool starred) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  return db_.Run("UPDATE messages SET is_starred = ? WHERE id = ?", starred, message_id);
}

Status MailStore::MoveMessageFolder(const std::string& message_id, const std::string& folder_id,
                                    const models::FolderRole& role) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  // A server UID holds only within its folder, so the old number must go in the same statement
  // that changes the folder.
  return db_.Run("UPDATE messages SET folder_id = ?, folder_role = ?, uid = 0 WHERE id = ?", folder_id, role,
                 message_id);
}

// An absent value leaves its column as it is, while an empty text or a 0 is written and clears it.
// Label "" with no note and snooze 0 thus empties label and snooze and keeps the note.
Status MailStore::UpdateMessageMeta(const std::string& message_id, const std::optional<std::string>& label,
                                    const std::optional<std::string>& note,
                                    const std::optional<int64_t>& snooze_until_unix) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  // One transaction, so an undo that restores all three never finds only
  // some of them restored.
  auto tx = sqlite::Transaction::BeginWrite(db_);
  if (!tx) return std::unexpected(tx.error());
  if (label) {
    if (auto done = db_.Run("UPDATE messages SET label = ? WHERE id = ?", *label, message_id); !done) return done;
  }
  if (note) {
    if (auto done = db_.Run("UPDATE messages SET note = ? WHERE id = ?", *note, message_id); !done) return done;
  }
  if (snooze_until_unix) {
    if (auto done = db_.Run("UPDATE messages SET snooze_until = ? WHERE id = ?", *snooze_until_unix, message_id);
        !done) {
      return done;
    }
  }
  return tx->Commit();
}

Status MailStore::DeleteMessageHard(const std::string& message_id) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  return db_.Run("DELETE FROM messages WHERE id = ?", message_id);
}

// Must run before MarkAllRead for the same scope, since afterwards no row there matches is_read =
// 0. Only the five selected fields are filled in; the rest of each message keeps its defaults.
Result<std::vector<models::MailMessage>> MailStore::FetchUnreadForMarkAllRead(const std::string& view,
                                                                              const std::string& account_id,
                                                                              const std::string& folder_id) {
  auto reading = LockForReading();
  if (!reading) return Fail(reading.error());
  sqlite::Database& db = reading->db();
  // The scope is appended after the server condition, so that condition must bind as one term
  // between ANDs and contain no "?".
  auto stmt = PrepareScoped(db,
                            std::string("SELECT id, account_id, folder_id, folder_role, uid FROM messages "
                                        "WHERE is_read = 0 AND ") + kIsServerMessageSql,
                            ScopeOf(view, account_id, folder_id));
  if (!stmt) return std::unexpected(stmt.error());
  return stmt->ReadAll([](const sqlite::Statement& row) {
    models::MailMessage m;
    m.ID = row.Text(0);
    m.AccountID = row.Text(1);
    m.FolderID = row.Text(2);
    m.FolderRole = row.Text(3);
    m.UID = static_cast<uint32_t>(row.Int(4));
    return m;
  });
}

Result<int64_t> MailStore::MarkAllRead(const std::string& view, const std::string& account_id,
                                       const std::string& folder_id) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  // Unlike the server-side list above, local copies and drafts count here.
  auto stmt = PrepareScoped(db_, "UPDATE messages SET is_read = 1 WHERE is_read = 0",
                            ScopeOf(view, account_id, folder_id));
  if (!stmt) return std::unexpected(stmt.error());
  if (auto done = stmt->Run(); !done) return std::unexpected(done.error());
  // Counts just the rows that were unread before. It is read under the same lock, before another
  // write can replace the number.
  return db_.Changes();
}

Result<int64_t> MailStore::EmptyTrash(const std::string& account_id) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  // An empty account means every account, and junk is deleted along with trash.
  if (account_id.empty()) return db_.Exec("DELETE FROM messages WHERE folder_role IN ('trash', 'junk')");
  return db_.Exec("DELETE FROM messages WHERE account_id = ? AND folder_role IN ('trash', 'junk')", account_id);
}

}  // namespace corvane::store
