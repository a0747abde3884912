// The plan of a synchronisation: which folders a run visits and in which
// order, how many of each folder's newest UIDs it looks at, when an
// unchanged folder needs no search, and which UIDs are fetched, in which
// chunks, newest first (the chunks themselves are SliceUIDs of
// push_plan.h).
//
// Pure: server answers and stored bookkeeping in, lists out. The engine's
// folder loops (account_sync.cpp, folder_sync.cpp, quick_sync.cpp) only
// carry these plans out on a connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "models/records.h"
#include "protocols/imap/records.h"

namespace corvane::services {

// Custom folders visited by one full synchronisation; later ones in the
// server's list wait for the user to open them.
inline constexpr size_t kMaxCustomFolders = 80;
// The newest server UIDs a full synchronisation looks at, by role.
inline constexpr size_t kInboxWindow = 500;
inline constexpr size_t kSpecialFolderWindow = 300;
inline constexpr size_t kCustomFolderWindow = 200;
// Opening one folder looks at its newest 300 UIDs, whatever its role.
inline constexpr size_t kSingleFolderWindow = 300;
// Loading older mail reaches back this many UIDs per call.
inline constexpr size_t kOlderMessagesBatch = 200;
// Headers are fetched in chunks of 50 UIDs; after a broken fetch the
// missing UIDs of a chunk are fetched again in tens.
inline constexpr size_t kHeaderChunk = 50;
inline constexpr size_t kRefetchChunk = 10;
// A reconcile takes over the flags of the newest 200 server UIDs.
inline constexpr size_t kReconcileFlagWindow = 200;

// The folders of one full synchronisation, from the server's list in its
// order: every inbox, then the special folders (sent, drafts, archive,
// allMail, trash, junk) as they come, then the first 80 custom folders.
// Folders of any other role are not visited.
std::vector<models::MailFolder> BuildFolderPlan(const std::vector<models::MailFolder>& listed);

// The window of a full synchronisation for a folder of this role.
size_t FolderWindow(const models::FolderRole& role);

// What the skip rule looks at: the stored UIDVALIDITY as it was before this
// run's check, the server's values from EXAMINE (0 where it gave none) and
// the folder's stored UIDs after the check.
struct FolderSkipInputs {
  models::FolderRole role;
  uint32_t stored_uid_validity = 0;
  uint32_t server_uid_validity = 0;
  uint32_t server_uid_next = 0;
  int64_t server_exists = 0;
  size_t stored_count = 0;
  uint32_t highest_stored = 0;
};

// Whether a folder that shows no change may go without search, fetch and
// reconcile. Inbox and archive are always searched, and so is a folder seen
// for the first time or whose UIDVALIDITY is unknown or changed. Otherwise
// it is skipped when it is empty on both sides, or when everything the
// window asks for is stored and UIDNEXT shows no new mail, unless more UIDs
// are stored than the server holds: then a stored message was deleted on
// the server, which only a search and reconcile can find.
bool ShouldSkipUnchangedFolderSearch(const FolderSkipInputs& in);

// The last window-many of the server's UIDs (all when fewer) that are not
// stored, highest first. server_uids may come in any order and with
// repeats; 0 is never a UID.
std::vector<uint32_t> NewUIDsToFetch(const std::vector<uint32_t>& server_uids, const std::set<uint32_t>& stored,
                                     size_t window);

// The highest batch-many server UIDs below lowest_stored (every server UID
// when lowest_stored is 0), highest first.
std::vector<uint32_t> OlderUIDsToFetch(const std::vector<uint32_t>& server_uids, uint32_t lowest_stored,
                                       size_t batch);

// The highest n server UIDs, ascending (the flags a reconcile takes over).
std::vector<uint32_t> NewestUIDs(const std::vector<uint32_t>& server_uids, size_t n);

// The UIDs of chunk, in its order, for which no record arrived.
std::vector<uint32_t> MissingUIDs(const std::vector<uint32_t>& chunk,
                                  const std::vector<protocols::imap::IMAPRawMessage>& arrived);

}  // namespace corvane::services
