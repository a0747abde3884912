// Folders in the store: the folder list with live counts, and the local side
// of renaming and deleting a server folder.
#include <mutex>

#include "models/ids.h"
#include "store/errors.h"
#include "store/mail_store.h"
#include "store/sqlite/transaction.h"

namespace corvane::store {

Status MailStore::UpsertFolders(const std::vector<models::MailFolder>& folders) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  auto tx = sqlite::Transaction::BeginWrite(db_);
  if (!tx) return std::unexpected(tx.error());
  // The server name is part of the identifier and UIDVALIDITY belongs to the
  // server bookkeeping: a folder-list refresh changes neither.
  auto stmt = db_.Prepare(
      "INSERT INTO folders (id, account_id, imap_name, display_name, role, unread_count, total_count) "
      "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET display_name = excluded.display_name, "
      "role = excluded.role, unread_count = excluded.unread_count, total_count = excluded.total_count");
  if (!stmt) return std::unexpected(stmt.error());
  for (const auto& f : folders) {
    stmt->Reset();
    stmt->BindAll(f.ID, f.AccountID, f.IMAPName, f.DisplayName, f.Role, f.UnreadCount, f.TotalCount);
    if (auto done = stmt->Run(); !done) return done;
  }
  return tx->Commit();
}

Result<std::vector<models::MailFolder>> MailStore::FetchFolders() {
  auto reading = LockForReading();
  if (!reading) return Fail(reading.error());
  sqlite::Database& db = reading->db();
  // The stored counts are whatever a writer last reported; the live ones
  // cover every row of the folder, local copies and drafts included.
  auto stmt = db.Prepare(
      "SELECT f.id, f.account_id, f.imap_name, f.display_name, f.role, COALESCE(c.unread, 0), COALESCE(c.total, 0) "
      "FROM folders f LEFT JOIN (SELECT folder_id, SUM(CASE WHEN is_read = 0 THEN 1 ELSE 0 END) AS unread, "
      "COUNT(*) AS total FROM messages GROUP BY folder_id) c ON c.folder_id = f.id "
      "ORDER BY CASE f.role WHEN 'inbox' THEN 1 WHEN 'sent' THEN 2 WHEN 'drafts' THEN 3 WHEN 'archive' THEN 4 "
      "WHEN 'junk' THEN 5 WHEN 'trash' THEN 6 ELSE 7 END, f.display_name ASC");
  if (!stmt) return std::unexpected(stmt.error());
  return stmt->ReadAll([](const sqlite::Statement& row) {
    models::MailFolder f;
    f.ID = row.Text(0);
    f.AccountID = row.Text(1);
    f.IMAPName = row.Text(2);
    f.DisplayName = row.Text(3);
    f.Role = row.Text(4);
    f.UnreadCount = static_cast<int>(row.Int(5));
    f.TotalCount = static_cast<int>(row.Int(6));
    return f;
  });
}

Status MailStore::RenameFolder(const std::string& folder_id, const std::string& new_imap_name,
                               const std::string& new_display_name) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  auto tx = sqlite::Transaction::BeginWrite(db_);
  if (!tx) return std::unexpected(tx.error());
  std::string account_id;
  {
    auto stmt = db_.Prepare("SELECT account_id FROM folders WHERE id = ?");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->BindAll(folder_id);
    auto row = stmt->Step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return Fail(ErrNoRows());
    account_id = stmt->Text(0);
  }
  std::string new_id = models::ids::FolderID(account_id, new_imap_name);
  if (new_id == folder_id) {
    if (auto done = db_.Run("UPDATE folders SET imap_name = ?, display_name = ? WHERE id = ?", new_imap_name,
                            new_display_name, folder_id);
        !done) {
      return done;
    }
    return tx->Commit();
  }
  // Messages keep their own identifiers (which still begin with the old
  // folder's); identifiers are never parsed, so only folder_id moves.
  if (auto done = db_.Run("UPDATE folders SET id = ?, imap_name = ?, display_name = ? WHERE id = ?", new_id,
                          new_imap_name, new_display_name, folder_id);
      !done) {
    return done;
  }
  if (auto done = db_.Run("UPDATE messages SET folder_id = ? WHERE folder_id = ?", new_id, folder_id); !done) {
    return done;
  }
  return tx->Commit();
}

Status MailStore::DeleteFolder(const std::string& folder_id) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  // One transaction: a folder row must never outlive a failed delete of its
  // messages, nor its messages a deleted row, half done.
  auto tx = sqlite::Transaction::BeginWrite(db_);
  if (!tx) return std::unexpected(tx.error());
  if (auto done = db_.Run("DELETE FROM messages WHERE folder_id = ?", folder_id); !done) return done;
  if (auto done = db_.Run("DELETE FROM folders WHERE id = ?", folder_id); !done) return done;
  return tx->Commit();
}

}  // namespace corvane::store
