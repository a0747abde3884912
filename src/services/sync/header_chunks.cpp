// Storing one fetched chunk of headers, and the steps of a folder
// synchronisation that need no engine.
#include <algorithm>
#include <map>
#include <set>

#include "models/ids.h"
#include "services/sync/engine.h"
#include "services/sync/folder_plan.h"
#include "services/sync/record_builders.h"
#include "services/sync/sync_events.h"
#include "store/server_uid_listing.h"

namespace corvane::services {

// Returns how many records this chunk handed to a successful upsert, and 0 for an empty chunk or a
// store error; totals carries the sum and the latest subject across chunks. Null rules, as
// FetchAndStoreHeaders passes, leave out both rule handling and the subject.
int SyncEngine::StoreHeaderChunk(const models::MailAccount& account, const models::MailFolder& folder,
                                 const std::vector<protocols::imap::IMAPRawMessage>& fetched,
                                 const IncomingRules* rules, RunTotals& totals) {
  if (fetched.empty()) return 0;
  std::vector<models::MailMessage> records;
  records.reserve(fetched.size());
  for (const auto& raw : fetched) records.push_back(detail::buildHeaderMessage(account.ID, raw, folder));
  // Servers answer a UID FETCH in mailbox order, not in the order the UIDs
  // were asked for (RFC 3501 section 6.4.8): newest first again, so that
  // the run's latest subject is that of its newest message.
  std::stable_sort(records.begin(), records.end(),
                   [](const models::MailMessage& a, const models::MailMessage& b) { return a.UID > b.UID; });

  RulePushes pushes;
  if (rules != nullptr && folder.Role == models::folder_role::kInbox) {
    for (const auto& m : records) {
      // A subject set by an earlier chunk is kept, and empty subjects are passed over: "", "Hello"
      // yields "Hello".
      if (!totals.latest_subject.empty()) break;
      totals.latest_subject = m.Subject;
    }
    pushes = ApplyRulesToChunk(records, rules->rules, rules->folders);
  }

  int stored = 0;
  if (auto done = store_->UpsertMessages(records); done) {
    stored = static_cast<int>(records.size());
    // Sent only once the upsert has succeeded, so a listener that reads the store on this event
    // finds the chunk there.
    emit(kEventSynced, ChunkSyncedPayload(account.ID, stored));
    totals.stored += stored;
  } else {
    LogLine("store " + std::to_string(records.size()) + " messages of " + folder.ID + ": " + done.error().Text());
  }
  if (!pushes.empty()) StartRulePushes(std::move(pushes));
  return stored;
}

namespace detail {

// Keeps the caller's order, so a newest-first list stays newest first. A failed lookup returns an
// error instead of the unfiltered list, so moved messages are not fetched back by mistake.
Result<std::vector<uint32_t>> withoutMovedAway(store::MailStore& store, const models::MailFolder& folder,
                                               std::vector<uint32_t> uids) {
  if (uids.empty()) return uids;
  std::vector<std::string> ids;
  ids.reserve(uids.size());
  for (uint32_t uid : uids) ids.push_back(models::ids::MessageID(folder.ID, uid));
  auto moved = store.MovedAwayIDs(folder.ID, ids);
  if (!moved) return Fail(moved.error(), "look up messages moved away from " + folder.ID);
  if (moved->empty()) return uids;
  std::vector<uint32_t> kept;
  // ids was built in step with uids, so one index serves both: for 9, 7, 5 with 7 moved away, 9
  // and 5 remain.
  for (size_t i = 0; i < uids.size(); ++i) {
    if (!moved->contains(ids[i])) kept.push_back(uids[i]);
  }
  return kept;
}

// Flags are optional here: if their fetch fails, the map stays empty and the store still receives
// the UID listing.
Result<int64_t> reconcileFolder(protocols::imap::IMAPClient& client, store::MailStore& store,
                                const models::MailFolder& folder, const std::vector<uint32_t>& server_uids) {
  std::map<uint32_t, store::ServerFlags> flags;
  if (!server_uids.empty()) {
    if (auto fetched = client.UIDFetchFlags(NewestUIDs(server_uids, kReconcileFlagWindow)); fetched) {
      for (const auto& [uid, f] : *fetched) flags[uid] = store::ServerFlags{f.IsRead, f.IsStarred};
    }
  }
  // The listing is complete while flags cover only the newest UIDs: of 1000 server UIDs all are
  // passed on, with flags for at most 200. Passing the shortened list instead would make older
  // messages look absent from the server.
  return store.ReconcileFolderState(folder.ID, store::ServerUIDListing::FromServerAnswer(server_uids), flags);
}

}  // namespace detail

}  // namespace corvane::services
