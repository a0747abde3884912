// Opening one folder (SyncSingleFolder) and reaching further back than the
// synchronisation windows (LoadOlderMessages), each on a connection of its
// own, without rules and without the `syncing` mark: they may run beside a
// full or quick synchronisation of the same account, and the store keeps one
// row per identifier when both fetch the same UIDs.
#include "services/sync/engine.h"
#include "services/sync/folder_plan.h"
#include "services/sync/push_plan.h"

namespace corvane::services {

Result<OpenedFolder> SyncEngine::OpenFolderForSync(const Context& ctx, const models::MailAccount& account,
                                                   const models::MailFolder& folder) {
  auto conn = connectIMAP(ctx, account);
  if (!conn) return Fail(conn.error());
  auto& client = (*conn)->client();
  if (auto st = client.Examine(folder.IMAPName); !st) {
    (void)(*conn)->Close();
    return Fail(st.error());
  }
  if (auto st = checkUIDValidity(folder.ID, client.LastUIDValidity()); !st) {
    // An unreadable stored value is never taken as "unknown": the stored
    // mail may belong to an older UIDVALIDITY.
    (void)(*conn)->Close();
    return Fail(st.error());
  }
  auto uids = client.UIDSearchAfter(0);
  if (!uids) {
    (void)(*conn)->Close();
    return Fail(uids.error());
  }
  return OpenedFolder{std::move(*conn), std::move(*uids)};
}

int SyncEngine::FetchAndStoreHeaders(const Context& ctx, const models::MailAccount& account,
                                     const models::MailFolder& folder, IMAPConnection& conn,
                                     const std::vector<uint32_t>& uids) {
  auto wanted = detail::withoutMovedAway(*store_, folder, uids);
  if (!wanted) {
    LogLine("fetch nothing of " + folder.ID + ": " + wanted.error().Text());
    return 0;
  }
  RunTotals totals;
  for (const auto& chunk : SliceUIDs(*wanted, kHeaderChunk)) {
    if (ctx.Done()) break;
    // A fetch error is not reported here: the records that came are
    // stored, the rest wait for the next opening.
    auto fetched = conn.client().UIDFetchHeaders(chunk);
    StoreHeaderChunk(account, folder, fetched.messages, nullptr, totals);
  }
  return totals.stored;
}

Result<int> SyncEngine::SyncSingleFolder(const Context& ctx, const models::MailAccount& account,
                                         const models::MailFolder& folder) {
  if (account.IsDemo) return 0;
  auto opened = OpenFolderForSync(ctx, account, folder);
  if (!opened) return Fail(opened.error());
  std::set<uint32_t> stored = store_->ExistingUIDs(folder.ID);
  int n = FetchAndStoreHeaders(ctx, account, folder, *opened->conn,
                               NewUIDsToFetch(opened->server_uids, stored, kSingleFolderWindow));
  // The reconcile runs even when a chunk failed: it only takes over flags
  // and deletions of rows already stored.
  if (!stored.empty()) (void)detail::reconcileFolder(opened->conn->client(), *store_, folder, opened->server_uids);
  (void)opened->conn->Close();
  return n;
}

Result<int> SyncEngine::LoadOlderMessages(const Context& ctx, const models::MailAccount& account,
                                          const models::MailFolder& folder) {
  if (account.IsDemo) return 0;
  auto opened = OpenFolderForSync(ctx, account, folder);
  if (!opened) return Fail(opened.error());
  int n = 0;
  if (!opened->server_uids.empty()) {
    n = FetchAndStoreHeaders(ctx, account, folder, *opened->conn,
                             OlderUIDsToFetch(opened->server_uids, store_->LowestUID(folder.ID), kOlderMessagesBatch));
  }
  (void)opened->conn->Close();
  return n;
}

}  // namespace corvane::services
