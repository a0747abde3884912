// The server bookkeeping of the sync engine: UIDVALIDITY, stored UIDs and the
// reconciliation of local rows with a folder's server state.
#include <limits>
#include <mutex>

#include "store/errors.h"
#include "store/mail_store.h"
#include "store/server_message.h"
#include "store/sqlite/transaction.h"

namespace corvane::store {
namespace {

// Keeps the local rows of a folder in step with the server, with one shared WHERE clause deciding
// which rows the server's state may touch, so local copies and drafts survive a reset or a prune.
// Queries run on the connection that LockForReading hands out; changes run on db_ under a
// WriteLock, inside a transaction where several statements belong together. The set and UID
// lookups answer empty or 0 on failure, while the methods returning Result or Status report the
// error.
std::string ServerMessagesOf(const char* select) {
  return std::string(select) + " FROM messages WHERE folder_id = ? AND " + kIsServerMessageSql;
}

// The single integer of an aggregate over the folder's server messages, or
// 0 when there is none, it is out of range, or the query fails.
uint32_t ServerUIDAggregate(sqlite::Database& db, const char* select, const std::string& folder_id) {
  auto stmt = db.Prepare(ServerMessagesOf(select));
  if (!stmt) return 0;
  stmt->BindAll(folder_id);
  auto row = stmt->Step();
  // MAX or MIN over no rows still yields one row, holding NULL, so an empty folder is caught by
  // IsNull rather than by a missing row.
  if (!row || !*row || stmt->IsNull(0)) return 0;
  int64_t v = stmt->Int(0);
  // Checked before the cast, which would wrap: 4294967297 would come out as UID 1.
  if (v <= 0 || v > std::numeric_limits<uint32_t>::max()) return 0;
  return static_cast<uint32_t>(v);
}

}  // namespace

Result<uint32_t> MailStore::GetFolderUIDValidity(const std::string& folder_id) {
  auto reading = LockForReading();
  if (!reading) return Fail(reading.error());
  sqlite::Database& db = reading->db();
  auto stmt = db.Prepare("SELECT uid_validity FROM folders WHERE id = ?");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->BindAll(folder_id);
  auto row = stmt->Step();
  if (!row) return std::unexpected(row.error());
  // An unknown folder answers 0, as does a stored NULL, which Int reads as 0.
  if (!*row) return 0u;
  int64_t v = stmt->Int(0);
  if (v < 0 || v > std::numeric_limits<uint32_t>::max()) {
    return Fail("folder " + folder_id + ": stored UIDVALIDITY " + std::to_string(v) + " is out of range");
  }
  return static_cast<uint32_t>(v);
}

Status MailStore::SetFolderUIDValidity(const std::string& folder_id, uint32_t value) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  return db_.Run("UPDATE folders SET uid_validity = ? WHERE id = ?", value, folder_id);
}

// Deletion and new value share one transaction, because UIDs stored under the old UIDVALIDITY may
// name other messages under the new one. A failing statement returns before Commit.
Status MailStore::ResetFolderForUIDValidityChange(const std::string& folder_id, uint32_t value) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  auto tx = sqlite::Transaction::BeginWrite(db_);
  if (!tx) return std::unexpected(tx.error());
  // With an empty select the helper's text starts at " FROM messages", which completes the DELETE.
  if (auto done = db_.Run("DELETE" + ServerMessagesOf(""), folder_id); !done) return done;
  if (auto done = db_.Run("UPDATE folders SET uid_validity = ? WHERE id = ?", value, folder_id); !done) return done;
  return tx->Commit();
}

std::set<uint32_t> MailStore::ExistingUIDs(const std::string& folder_id) {
  std::set<uint32_t> uids;
  auto reading = LockForReading();
  if (!reading) return uids;
  sqlite::Database& db = reading->db();
  auto stmt = db.Prepare(ServerMessagesOf("SELECT uid"));
  if (!stmt) return uids;
  stmt->BindAll(folder_id);
  for (;;) {
    auto row = stmt->Step();
    // A failing step ends the loop like the last row does, so the set may hold only the UIDs read
    // so far.
    if (!row || !*row) break;
    int64_t v = stmt->Int(0);
    if (v > 0 && v <= std::numeric_limits<uint32_t>::max()) uids.insert(static_cast<uint32_t>(v));
  }
  return uids;
}

uint32_t MailStore::HighestUID(const std::string& folder_id) {
  auto reading = LockForReading();
  if (!reading) return 0;
  sqlite::Database& db = reading->db();
  return ServerUIDAggregate(db, "SELECT MAX(uid)", folder_id);
}

uint32_t MailStore::LowestUID(const std::string& folder_id) {
  auto reading = LockForReading();
  if (!reading) return 0;
  sqlite::Database& db = reading->db();
  return ServerUIDAggregate(db, "SELECT MIN(uid)", folder_id);
}

// Without a listing nothing is pruned; with an empty one every server message of the folder goes.
// Example: local UIDs 5, 6 and 7, all unread and unstarred, a listing of 5 and 7, and flags
// marking only 5 as read: 6 is deleted, 5 updated, 7 left alone, and the answer is 2.
Result<int64_t> MailStore::ReconcileFolderState(const std::string& folder_id,
                                                const std::optional<ServerUIDListing>& prune_to,
                                                const std::map<uint32_t, ServerFlags>& server_flags) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  struct LocalRow {
    std::string id;
    int64_t uid;
    bool read;
    bool starred;
  };
  // The rows are copied out and the SELECT finalized at the end of the block, so no read cursor is
  // open on the table while its rows are deleted. The write lock spans both phases.
  std::vector<LocalRow> rows;
  {
    auto stmt = db_.Prepare(ServerMessagesOf("SELECT id, uid, is_read, is_starred"));
    if (!stmt) return std::unexpected(stmt.error());
    stmt->BindAll(folder_id);
    auto read = stmt->ReadAll([](const sqlite::Statement& row) {
      return LocalRow{row.Text(0), row.Int(1), row.Bool(2), row.Bool(3)};
    });
    if (!read) return std::unexpected(read.error());
    rows = std::move(*read);
  }
  if (rows.empty()) return 0;

  auto tx = sqlite::Transaction::BeginWrite(db_);
  if (!tx) return std::unexpected(tx.error());
  auto del = db_.Prepare("DELETE FROM messages WHERE id = ?");
  if (!del) return std::unexpected(del.error());
  auto mark = db_.Prepare("UPDATE messages SET is_read = ?, is_starred = ? WHERE id = ?");
  if (!mark) return std::unexpected(mark.error());

  // Counts the statements that ran to their end; a row whose statement fails is not counted and
  // the loop goes on.
  int64_t changed = 0;
  for (const auto& r : rows) {
    // Rows were read as server messages, so the UID is in range.
    auto uid = static_cast<uint32_t>(r.uid);
    if (prune_to && !prune_to->Contains(uid)) {
      del->Reset();
      del->BindAll(r.id);
      if (del->Run()) ++changed;
      continue;
    }
    auto flags = server_flags.find(uid);
    // A message without an entry in server_flags keeps its local marks.
    if (flags == server_flags.end()) continue;
    // Equal marks cost no write and don't count as a change.
    if (flags->second.read == r.read && flags->second.starred == r.starred) continue;
    mark->Reset();
    mark->BindAll(flags->second.read, flags->second.starred, r.id);
    if (mark->Run()) ++changed;
  }
  if (auto done = tx->Commit(); !done) return std::unexpected(done.error());
  return changed;
}

// Picks the ids whose row now sits in another folder with UID 0. Ids that are unknown, still in
// this folder or already carrying a UID are left out, and duplicates collapse in the set.
Result<std::set<std::string>> MailStore::MovedAwayIDs(const std::string& folder_id,
                                                      const std::vector<std::string>& ids) {
  auto reading = LockForReading();
  if (!reading) return Fail(reading.error());
  sqlite::Database& db = reading->db();
  std::set<std::string> moved;
  if (ids.empty()) return moved;
  auto stmt = db.Prepare("SELECT 1 FROM messages WHERE id = ? AND uid = 0 AND folder_id != ?");
  if (!stmt) return std::unexpected(stmt.error());
  for (const auto& id : ids) {
    // The previous id may have stopped on a row, and SQLite refuses to bind to a statement in
    // mid-run, so the reset comes first.
    stmt->Reset();
    stmt->BindAll(id, folder_id);
    auto row = stmt->Step();
    if (!row) return std::unexpected(row.error());
    if (*row) moved.insert(id);
  }
  return moved;
}

}  // namespace corvane::store
