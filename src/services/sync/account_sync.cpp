// The full synchronisation of an account (SyncAccount) and of every account
// at once (SyncAllAccounts).
//
// One connection serves the whole run unless a broken fetch forces a new
// one; a Microsoft account holds its gate from connecting to closing. The
// folder loop follows the plan of folder_plan.h. What a run stores stays
// stored whatever fails later.
#include <thread>

#include "services/sync/engine.h"
#include "services/sync/folder_plan.h"
#include "services/sync/push_plan.h"
#include "services/sync/sync_events.h"

namespace corvane::services {

// One run of SyncAccount: the connection and what the run has gathered.
class AccountRun {
 public:
  AccountRun(SyncEngine& engine, const Context& ctx, const models::MailAccount& account, IMAPConnectionPtr conn,
             IncomingRules rules)
      : engine_(engine), ctx_(ctx), account_(account), conn_(std::move(conn)), rules_(std::move(rules)) {}

  bool connected() const { return conn_ != nullptr; }
  const RunTotals& totals() const { return totals_; }

  void SyncFolder(const models::MailFolder& folder);
  void Close() {
    if (conn_) (void)conn_->Close();
    conn_.reset();
  }

 private:
  // Fetches, stores and announces one chunk; after a broken fetch the
  // chunk's missing UIDs come again in tens on a new connection. Answers
  // whether the fetch broke.
  bool FetchChunk(const models::MailFolder& folder, const std::vector<uint32_t>& chunk);

  SyncEngine& engine_;
  const Context& ctx_;
  const models::MailAccount& account_;
  IMAPConnectionPtr conn_;
  IncomingRules rules_;
  RunTotals totals_;
};

void AccountRun::SyncFolder(const models::MailFolder& folder) {
  // This connection until the search; a broken fetch below may replace it.
  auto& client = conn_->client();
  if (auto st = client.Examine(folder.IMAPName); !st) return;
  auto stored_validity = engine_.store_->GetFolderUIDValidity(folder.ID);
  if (!stored_validity) {
    engine_.LogLine("skip " + folder.ID + ": " + stored_validity.error().Text());
    return;
  }
  FolderSkipInputs skip;
  skip.role = folder.Role;
  skip.stored_uid_validity = *stored_validity;
  skip.server_uid_validity = client.LastUIDValidity();
  skip.server_uid_next = client.LastUIDNext();
  skip.server_exists = client.LastExists();
  if (auto st = engine_.checkUIDValidity(folder.ID, skip.server_uid_validity); !st) {
    engine_.LogLine("skip " + folder.ID + ": " + st.error().Text());
    return;
  }
  std::set<uint32_t> stored = engine_.store_->ExistingUIDs(folder.ID);
  skip.stored_count = stored.size();
  skip.highest_stored = stored.empty() ? 0 : *stored.rbegin();
  if (ShouldSkipUnchangedFolderSearch(skip)) return;

  auto server_uids = client.UIDSearchAfter(0);
  if (!server_uids) return;
  auto wanted = detail::withoutMovedAway(*engine_.store_, folder,
                                         NewUIDsToFetch(*server_uids, stored, FolderWindow(folder.Role)));
  if (!wanted) {
    engine_.LogLine("skip " + folder.ID + ": " + wanted.error().Text());
    return;
  }
  bool fetch_error = false;
  for (const auto& chunk : SliceUIDs(*wanted, kHeaderChunk)) {
    if (ctx_.Done()) break;
    fetch_error = FetchChunk(folder, chunk) || fetch_error;
    if (!conn_) return;  // the reconnect failed: the folder loop ends
  }
  // A folder whose fetch broke keeps its rows as they are until the next
  // run: its listing may be older than what the new connection saw.
  if (stored.empty() || fetch_error || !conn_) return;
  if (auto changed = detail::reconcileFolder(conn_->client(), *engine_.store_, folder, *server_uids); changed) {
    totals_.reconciled += *changed;
  }
}

bool AccountRun::FetchChunk(const models::MailFolder& folder, const std::vector<uint32_t>& chunk) {
  auto fetched = conn_->client().UIDFetchHeaders(chunk);
  bool broke = !fetched.result;
  if (broke) {
    engine_.LogLine("fetch headers of " + folder.ID + ": " + fetched.result.error().Text());
    // The old connection's state is unknown (a stalled server would hold a
    // LOGOUT for a whole command deadline): end it without one. For a
    // Microsoft account this frees the gate for the new connection.
    conn_->ForceClose();
    conn_.reset();
    if (auto fresh = engine_.connectIMAP(ctx_, account_); fresh) {
      conn_ = std::move(*fresh);
      if (conn_->client().Examine(folder.IMAPName)) {
        for (const auto& sub : SliceUIDs(MissingUIDs(chunk, fetched.messages), kRefetchChunk)) {
          if (ctx_.Done()) break;
          auto again = conn_->client().UIDFetchHeaders(sub);
          if (!again.result) continue;  // a failed sub-chunk is dropped
          for (auto& m : again.messages) fetched.messages.push_back(std::move(m));
        }
      }
    } else {
      engine_.LogLine("reconnect after a broken fetch: " + fresh.error().Text());
    }
  }
  engine_.StoreHeaderChunk(account_, folder, fetched.messages, &rules_, totals_);
  return broke;
}

SyncAllResult SyncEngine::SyncAllAccounts(const Context& ctx) {
  auto accounts = store_->FetchAccounts();
  if (!accounts) return {0, Fail(accounts.error(), "read accounts")};
  std::mutex mu;
  SyncAllResult all;
  {
    std::vector<std::jthread> tasks;
    for (const auto& account : *accounts) {
      if (!account.IsEnabled || account.IsDemo) continue;
      tasks.emplace_back([&, account] {
        auto n = SyncAccount(ctx, account);
        std::lock_guard lock(mu);
        if (n) {
          all.stored += *n;
        } else {
          all.status = Fail(n.error());
        }
      });
    }
  }  // joins every task
  return all;
}

Result<int> SyncEngine::SyncAccount(const Context& ctx, const models::MailAccount& account) {
  if (account.IsDemo) return 0;
  auto mark = TryMarkSyncing(account.ID);
  if (!mark) return 0;
  emit(kEventSyncStatus, SyncStatusPayload(account.ID, kStatusSyncing));

  // A connection, folder list or folder store failure ends the run: it
  // becomes the account's last error (the last synchronisation time stays).
  auto fail = [&](const Error& err) -> Result<int> {
    (void)store_->UpdateAccountSyncStatus(account.ID, std::nullopt, err.Text());
    emit(kEventSyncStatus, SyncStatusPayload(account.ID, kStatusError, err.Text()));
    return Fail(err);
  };
  auto dialled = connectIMAP(ctx, account);
  if (!dialled) return fail(dialled.error());
  IMAPConnectionPtr conn = std::move(*dialled);
  auto listed = conn->client().ListFolders(account.ID);
  if (!listed) {
    (void)conn->Close();
    return fail(listed.error());
  }
  if (auto st = store_->UpsertFolders(*listed); !st) {
    (void)conn->Close();
    return fail(st.error());
  }
  IncomingRules rules;
  if (auto r = store_->FetchRules(); r) {
    rules.rules = std::move(*r);
  } else {
    LogLine("sync " + account.ID + " without rules: " + r.error().Text());
  }
  rules.folders = *listed;

  AccountRun run(*this, ctx, account, std::move(conn), std::move(rules));
  for (const auto& folder : BuildFolderPlan(*listed)) {
    if (ctx.Done() || !run.connected()) break;
    run.SyncFolder(folder);
  }

  // The end steps run however the loop ended: an ended context or a lost
  // connection still records the time, clears the last error and says done.
  const RunTotals& totals = run.totals();
  (void)store_->UpdateAccountSyncStatus(account.ID, Now(), "");
  store_->CheckpointWALIfNeeded(kWALCheckpointBytes);
  emit(kEventSyncStatus, SyncStatusPayload(account.ID, kStatusDone));
  emit(kEventSynced, RunSyncedPayload(account.ID, totals.stored, totals.reconciled));
  if (totals.stored > 0) {
    emit(kEventNewArrivals, FullSyncArrivalsPayload(account, totals.stored, totals.latest_subject));
  }
  run.Close();
  return totals.stored;
}

}  // namespace corvane::services
