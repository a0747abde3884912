// The quick inbox synchronisation that an IDLE watcher runs when the server
// reports a change: only the inbox, only UIDs above the highest stored one
// while UIDVALIDITY holds, headers only, no reconcile (flags changed and
// messages removed on the server wait for the next full synchronisation).
#include "services/sync/engine.h"
#include "services/sync/folder_plan.h"
#include "services/sync/push_plan.h"
#include "services/sync/sync_events.h"

namespace corvane::services {

Result<int> SyncEngine::SyncInboxFast(const Context& ctx, const models::MailAccount& account) {
  if (account.IsDemo) return 0;
  std::vector<models::MailFolder> folders;
  if (auto f = store_->FetchFolders(); f) folders = std::move(*f);
  const models::MailFolder* inbox = nullptr;
  for (const auto& f : folders) {
    if (f.AccountID == account.ID && f.Role == models::folder_role::kInbox) {
      inbox = &f;
      break;
    }
  }
  // Nothing stored yet: the account has never been synchronised.
  if (inbox == nullptr) return SyncAccount(ctx, account);

  auto mark = TryMarkSyncing(account.ID);
  if (!mark) return 0;
  auto dialled = connectIMAP(ctx, account);
  if (!dialled) return Fail(dialled.error());
  IMAPConnectionPtr conn = std::move(*dialled);
  auto& client = conn->client();
  if (auto st = client.Examine(inbox->IMAPName); !st) {
    (void)conn->Close();
    return Fail(st.error());
  }
  auto stored_validity = store_->GetFolderUIDValidity(inbox->ID);
  if (!stored_validity) {
    (void)conn->Close();
    return Fail(stored_validity.error());
  }
  uint32_t server_validity = client.LastUIDValidity();
  if (auto st = checkUIDValidity(inbox->ID, server_validity); !st) {
    (void)conn->Close();
    return Fail(st.error());
  }
  std::set<uint32_t> stored = store_->ExistingUIDs(inbox->ID);
  uint32_t highest = stored.empty() ? 0 : *stored.rbegin();
  bool unchanged = *stored_validity != 0 && *stored_validity == server_validity && highest != 0;
  auto server_uids = client.UIDSearchAfter(unchanged ? highest : 0);
  if (!server_uids) {
    (void)conn->Close();
    return Fail(server_uids.error());
  }
  auto wanted = detail::withoutMovedAway(*store_, *inbox, NewUIDsToFetch(*server_uids, stored, kInboxWindow));
  if (!wanted) {
    (void)conn->Close();
    return Fail(wanted.error());
  }

  IncomingRules rules;
  if (auto r = store_->FetchRules(); r) rules.rules = std::move(*r);
  rules.folders = folders;
  RunTotals totals;
  for (const auto& chunk : SliceUIDs(*wanted, kHeaderChunk)) {
    if (ctx.Done()) break;
    auto fetched = client.UIDFetchHeaders(chunk);
    // No reconnect here: the next change the watcher sees runs again.
    if (!fetched.result && fetched.messages.empty()) break;
    StoreHeaderChunk(account, *inbox, fetched.messages, &rules, totals);
  }

  (void)store_->UpdateAccountSyncStatus(account.ID, Now(), "");
  store_->CheckpointWALIfNeeded(kWALCheckpointBytes);
  emit(kEventSyncStatus, SyncStatusPayload(account.ID, kStatusDone));
  if (totals.stored > 0) {
    emit(kEventNewArrivals, QuickSyncArrivalsPayload(account, totals.stored, totals.latest_subject));
  }
  (void)conn->Close();
  return totals.stored;
}

}  // namespace corvane::services
