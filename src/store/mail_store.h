// MailStore: the one owner of "corvane.db" in a data directory.
//
// Both programs (the desktop client and the MCP server) open the same file,
// each with its own store. Within a process the store serialises its
// operations with a read-write lock (reads shared, writes and maintenance
// exclusive). Writes, and the reads inside them, run on the main
// connection; a read operation runs on it too when no other reader has it,
// and on a read connection of its own (read_connections.h) beside one that
// has. Between processes SQLite's locking in WAL mode with a 5000 ms busy
// time-out is the only coordination. The write-ahead log is folded back in
// the background, on a connection of its own (wal_checkpointer.h), never
// inside a commit.
//
// Every operation on a closed store answers ErrNotOpen() (or the plain
// fallback value of an operation that reports no errors).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "models/records.h"
#include "store/errors.h"
#include "store/message_query.h"
#include "store/query_results.h"
#include "store/read_connections.h"
#include "store/server_uid_listing.h"
#include "store/sqlite/database.h"
#include "store/wal_checkpointer.h"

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
  // Ends the store's use of the file after folding the log back (for up to a
  // second while the other program holds the log, which then keeps its
  // commits); a second call succeeds and does nothing.
  Status Close();
  // Folds the write-ahead log into the file and truncates it, waiting up to
  // the busy time-out for the other program's checkpoint, write or readers;
  // ErrDatabaseInUse() when they still hold the log then.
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
  // Of the given message identifiers (server copies of folder_id), those
  // whose row now stands in another folder as a placeholder (UID 0): a
  // message moved away locally whose server copy has not moved yet. A
  // synchronisation must not store that server copy under the same
  // identifier, which would pull the row back into its old folder.
  Result<std::set<std::string>> MovedAwayIDs(const std::string& folder_id, const std::vector<std::string>& ids);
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
  // Writes a downloaded body into the existing row of message.ID: both
  // bodies (marked loaded), the snippet when it brings one, the attachments
  // with their bytes, the attachment mark and size (never lowered). Every
  // other column stays as stored at the moment of writing (marks, label,
  // note, snooze time, folder, UID, date). False, with nothing written,
  // when there is no such row.
  Result<bool> StoreLoadedBody(const models::MailMessage& message);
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

  // ---- Queries and derived views ----
  // Newest first, at most the query's limit; a failing query or a row that
  // cannot be read is an error, never a partial list.
  Result<std::vector<models::MailMessage>> QueryMessages(const MessageQuery& query);
  // No message (nullptr) gives (0, 0); each half that fails counts 0.
  CorrespondenceCounts CountCorrespondence(const models::MailMessage* message);
  // An unknown message gives two empty lists and no error.
  Result<Correspondence> FetchCorrespondence(const std::string& message_id);
  // Non-inline attachments of messages outside the trash, newest first.
  Result<std::vector<models::AttachmentCatalogItem>> FetchAttachmentCatalog();
  int64_t CountAttachments();
  // Senders of mail outside the trash: VIPs first, then by message count,
  // then by latest message.
  Result<std::vector<models::ContactSummary>> FetchContacts();
  // Answers the new state (true: now a VIP).
  Result<bool> ToggleVIPContact(const std::string& address);
  // The counts answer 0 on any database error.
  StoreCounts Counts();
  int64_t TotalInboxUnread();
  int64_t CountStarred();
  int64_t CountTodos();

  // ---- Search index (search_index.h) ----
  // Mail not yet in the search index: at most this many rows (0 when none,
  // or on an error). The store indexes new mail in the background once
  // writes have paused for a moment; until then searches read it directly.
  int64_t SearchIndexBacklog();
  // Indexes all of it now, under the write lock (tests and benchmarks).
  Status IndexSearchBacklog();
  // How many of the store's own indexes (schema.h) the file still lacks
  // (0 on an error). Opening a file with mail that lacks some leaves them to
  // the background thread, which builds them before any search indexing.
  int MissingIndexCount();

  // ---- Rules, templates and preferences ----
  // Newest CreatedAt first.
  Result<std::vector<models::MailRule>> FetchRules();
  // CreatedAt stays as first stored (zero: now).
  Status UpsertRule(const models::MailRule& rule);
  Status DeleteRule(const std::string& rule_id);
  // The user's templates, then the built-in ones; each by UpdatedAt, newest first.
  Result<std::vector<models::MailTemplate>> FetchTemplates();
  // IsBuiltIn and CreatedAt stay as first stored; UpdatedAt becomes now.
  Status UpsertTemplate(const models::MailTemplate& tmpl);
  Status DeleteTemplate(const std::string& template_id);
  // Writes the six built-in templates, all or none, into an empty table.
  Status EnsureBuiltInTemplates();
  // The stored document over the defaults; never fails.
  models::AppPreferences LoadPreferences();
  // The same, but a database that cannot be read is an error (a document
  // never saved still reads as the defaults). For changing the stored
  // document: a failed read must never turn into a save of the defaults,
  // which would clear the PIN verifier and every other choice.
  Result<models::AppPreferences> ReadPreferences();
  Status SavePreferences(const models::AppPreferences& prefs);

 private:
  MailStore(sqlite::Database db, std::string db_path);

  using ReadLock = std::shared_lock<std::shared_mutex>;
  using WriteLock = std::unique_lock<std::shared_mutex>;
  // The lock of one operation (ReadLock: shared with other readers;
  // WriteLock: exclusive), taken only with the database open: ErrNotOpen()
  // once the store is closed. Every operation starts here.
  template <class Lock>
  Result<Lock> LockOpen() {
    Lock lock = Acquire<Lock>();
    if (!db_.IsOpen()) return Fail(ErrNotOpen());
    return lock;
  }
  // A writer counts itself while it waits, so that a background batch of
  // the search index that holds the lock gives way (IndexOneBatch); it gives
  // way itself to the checkpoint at the log's hard mark (wal_checkpointer.h).
  // Readers let it go first: the lock lets a reader in whenever another
  // holds it shared, and readers on connections of their own overlap, so a
  // steady stream of them would otherwise keep a writer out for ever. A
  // reader waits for the writers that wait, up to kReaderGivesWay (a long
  // reader, such as an index build, may be what they wait for).
  template <class Lock>
  Lock Acquire() {
    if constexpr (std::is_same_v<Lock, WriteLock>) {
      writers_waiting_.fetch_add(1);
      if (checkpointer_) checkpointer_->GiveWay();
      WriteLock lock(mu_);
      {
        std::lock_guard guard(turn_mu_);
        writers_waiting_.fetch_sub(1);
      }
      turn_cv_.notify_all();
      return lock;
    } else {
      if (writers_waiting_.load() > 0) {
        std::unique_lock guard(turn_mu_);
        turn_cv_.wait_for(guard, kReaderGivesWay, [this] { return writers_waiting_.load() == 0; });
      }
      return Lock(mu_);
    }
  }
  static constexpr auto kReaderGivesWay = std::chrono::milliseconds(20);

  // The lock of a background writer of the store (the search indexing, the
  // index builder), taken through take(). One batch or index build may
  // commit a lot, so these give way to the checkpoint at the log's hard
  // mark strictly: each waits before it takes the lock, never while it
  // holds it (the checkpoint takes it exclusively before it copies), and
  // looks again once it holds it, when no other write of this store can
  // commit, so that what it finds holds until its own commit. Comes back
  // without the mutex when take() found the lock busy or stop came.
  template <class Lock, class Take>
  Lock LockOutsideHardMarkCheckpoint(const std::stop_token& stop, Take take) {
    for (;;) {
      if (checkpointer_ && !checkpointer_->GiveWay(stop)) return Lock();
      Lock lock = take();
      if (!lock.owns_lock() || !checkpointer_ || !checkpointer_->WritesWait()) return lock;
    }
  }

  // The lock of a read operation and the connection it reads on: the main
  // connection, for one reader at a time, or a read connection of its own
  // while the lease lasts. Two readers on one connection would share one
  // read transaction, so the later one could read the snapshot of the
  // earlier one, older than a commit it has seen already. The lease ends
  // before the lock, so a connection is back before a writer can close it.
  class Reading {
   public:
    sqlite::Database& db() const { return lease_ ? lease_.db() : *main_; }

   private:
    friend class MailStore;
    Reading(ReadLock lock, ReadConnections::Lease lease, std::unique_lock<std::mutex> on_main, sqlite::Database* main)
        : lock_(std::move(lock)), on_main_(std::move(on_main)), lease_(std::move(lease)), main_(main) {}
    ReadLock lock_;
    std::unique_lock<std::mutex> on_main_;  // main_reader_mu_, when reading on the main connection
    ReadConnections::Lease lease_;
    sqlite::Database* main_;
  };
  // Every read operation starts here: ErrNotOpen() once the store is closed.
  Result<Reading> LockForReading();

  // A statement of the write paths, prepared on first use and kept for the
  // store's life: the upsert of a message compiles the upkeep of every
  // index, half a millisecond a time. Only under the write lock; sql is one
  // of the write paths' constants. Handed out reset.
  Result<sqlite::Statement*> WriteStatement(const char* sql);

  // The background indexing of new mail (search_index.h): one thread per
  // store, asleep until writes added mail and then paused for
  // kQuietAfterWrite, indexing small batches under the write lock (taken
  // only when free, and never during the checkpoint at the log's hard mark)
  // with the other program's lock not waited for.
  void IndexInBackground(std::stop_token stop);
  // The first part of it: the store's own indexes that the file lacks, each
  // built on a connection of its own, stopped and dropped when the store
  // closes (the next open builds it again).
  void BuildMissingIndexes(const std::stop_token& stop);
  // Waits for pause, or until the store closes.
  void PauseIndexing(const std::stop_token& stop, std::chrono::milliseconds pause);
  enum class BatchOutcome { kIndexedAll, kIndexedSome, kBusy, kFailed };
  BatchOutcome IndexOneBatch(const std::stop_token& stop);
  // After a write that added mail.
  void NoteMailAdded();
  void StopIndexer();
  // For the store's own checkpoints, after the write lock: a background one
  // in progress would make them answer busy at once, having done nothing.
  std::unique_lock<std::mutex> HoldOffBackgroundCheckpoints();

  std::shared_mutex mu_;
  sqlite::Database db_;
  const std::string db_path_;
  std::map<std::string, sqlite::Statement> write_statements_;  // under the write lock; gone before db_ closes
  ReadConnections readers_;  // closed before db_
  std::mutex main_reader_mu_;  // held by the one read operation on db_ (Reading)

  std::atomic<int> writers_waiting_{0};
  std::mutex turn_mu_;  // with turn_cv_: readers waiting for writers_waiting_ to reach 0
  std::condition_variable turn_cv_;

  std::mutex index_mu_;
  std::condition_variable_any index_cv_;
  uint64_t mail_added_ = 1;   // writes that added mail (under index_mu_); 1: the file may hold unindexed mail
  uint64_t mail_indexed_ = 0; // mail_added_ as of the last batch that found nothing more
  std::chrono::steady_clock::time_point last_added_;  // under index_mu_
  std::unique_ptr<WALCheckpointer> checkpointer_;  // null: SQLite's own checkpoints
  std::jthread indexer_;  // last: stopped before the rest goes
};

}  // namespace corvane::store
