// MailStore: the one owner of "corvane.db" in a data directory.
//
// Both programs (the desktop client and the MCP server) open the same file,
// each with its own store. Within a process the store serialises its
// operations with a read-write lock (reads shared, writes and maintenance
// exclusive) over one SQLite connection; between processes SQLite's locking
// in WAL mode with a 5000 ms busy time-out is the only coordination.
//
// Every operation on a closed store answers ErrNotOpen() (or the plain
// fallback value of an operation that reports no errors).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "models/records.h"
#include "store/server_uid_listing.h"
#include "store/sqlite/database.h"

namespace corvane::store {

// Bytes of the database file, with its WAL and shared-memory files.
struct CompactionSizes {
  int64_t before = 0;
  int64_t after = 0;
};

class MailStore {
 public:
  // Opens or creates <directory>/corvane.db (creating the directory, mode
  // 0700) and brings its schema up to date.
  static Result<std::unique_ptr<MailStore>> Open(const std::string& directory);

  ~MailStore();
  MailStore(const MailStore&) = delete;
  MailStore& operator=(const MailStore&) = delete;

  // ---- Database and maintenance ----
  // Ends the store's use of the file after folding the log back; a second
  // call succeeds and does nothing.
  Status Close();
  // Folds the write-ahead log into the file and truncates it.
  Status CheckpointWAL();
  // A passive checkpoint while the log is below threshold_bytes (0 or less:
  // 1 MiB), a truncating one from there on. Errors are ignored.
  void CheckpointWALIfNeeded(int64_t threshold_bytes);
  // Rebuilds the file; the sizes are of the file with its log files.
  Result<CompactionSizes> CompactDatabase();
  // Writes a compact, consistent copy to target_path, which must not exist or
  // be empty.
  Status BackupTo(const std::string& target_path);
  const std::string& DBPath() const { return db_path_; }

  // ---- Accounts ----
  Status UpsertAccount(const models::MailAccount& account);
  // Real accounts first, then demo ones; each by display name (binary order).
  Result<std::vector<models::MailAccount>> FetchAccounts();
  // With a time: records it and the error text; without: only the text.
  Status UpdateAccountSyncStatus(const std::string& account_id, const std::optional<Time>& synced_at,
                                 const std::string& error_text);
  Status DeleteAccount(const std::string& account_id);
  Status DeleteDemoAccounts();

  // ---- Folders ----
  // All or nothing; keeps the server name and UIDVALIDITY of existing rows.
  Status UpsertFolders(const std::vector<models::MailFolder>& folders);
  // Every folder with live unread and total counts, by role rank, then name.
  Result<std::vector<models::MailFolder>> FetchFolders();
  Status RenameFolder(const std::string& folder_id, const std::string& new_imap_name,
                      const std::string& new_display_name);
  // Deletes the folder row and every message in it, together.
  Status DeleteFolder(const std::string& folder_id);

  // ---- Server bookkeeping ----
  // 0 when never stored or when the folder has no row; a database error is
  // an error, never 0, since 0 makes the engine adopt the server's value
  // over mail of an older UIDVALIDITY.
  Result<uint32_t> GetFolderUIDValidity(const std::string& folder_id);
  Status SetFolderUIDValidity(const std::string& folder_id, uint32_t value);
  // Forgets the folder's server messages and stores the new value, together.
  Status ResetFolderForUIDValidityChange(const std::string& folder_id, uint32_t value);
  // The UIDs of the folder's server messages; empty on a database error.
  std::set<uint32_t> ExistingUIDs(const std::string& folder_id);
  // Largest and smallest server UID; 0 when none or on a database error.
  uint32_t HighestUID(const std::string& folder_id);
  uint32_t LowestUID(const std::string& folder_id);
  // With a listing, deletes the folder's server messages whose UID the
  // server no longer lists; without one, deletes nothing. Takes over the
  // server's read and starred marks where given and different. Answers the
  // number of rows changed.
  Result<int64_t> ReconcileFolderState(const std::string& folder_id, const std::optional<ServerUIDListing>& prune_to,
                                       const std::map<uint32_t, ServerFlags>& server_flags);

  // ---- Messages ----
  // Writes a batch in one transaction with the merge rules of an existing
  // row; all or nothing.
  Status UpsertMessages(const std::vector<models::MailMessage>& messages);
  // The message with bodies and attachments; nullopt when there is none.
  Result<std::optional<models::MailMessage>> FetchMessageDetail(const std::string& message_id);
  // ErrNoRows() when there is no such attachment.
  Result<models::MailAttachment> FetchAttachmentBytes(const std::string& attachment_id);
  Status UpdateMessageRead(const std::string& message_id, bool read);
  Status UpdateMessageStarred(const std::string& message_id, bool starred);
  // Makes the row a placeholder (UID 0) in the new folder.
  Status MoveMessageFolder(const std::string& message_id, const std::string& folder_id,
                           const models::FolderRole& role);
  // Sets each given value (empty text or a snooze of 0 clears); all or none.
  Status UpdateMessageMeta(const std::string& message_id, const std::optional<std::string>& label,
                           const std::optional<std::string>& note, const std::optional<int64_t>& snooze_until_unix);
  Status DeleteMessageHard(const std::string& message_id);
  // Unread server messages of the scope (only ID, AccountID, FolderID,
  // FolderRole and UID are set).
  Result<std::vector<models::MailMessage>> FetchUnreadForMarkAllRead(const std::string& view,
                                                                     const std::string& account_id,
                                                                     const std::string& folder_id);
  Result<int64_t> MarkAllRead(const std::string& view, const std::string& account_id, const std::string& folder_id);
  // Deletes trash and junk messages of one account (empty: all accounts).
  Result<int64_t> EmptyTrash(const std::string& account_id);

 private:
  MailStore(sqlite::Database db, std::string db_path) : db_(std::move(db)), db_path_(std::move(db_path)) {}

  std::shared_mutex mu_;
  sqlite::Database db_;
  const std::string db_path_;
};

}  // namespace corvane::store
