// Undo of archive, delete and move, and the hand-over of the delayed server
// change at shut-down.
//
// An undo writes the saved copies back first. Only then does it deal with
// the server: when the action's own change still waits it is cancelled
// (the server never saw the action); otherwise a restore joins the
// account's queue behind the change it undoes. A failed write-back leaves
// the change alone, so store and server keep agreeing.
//
// Copies of an account that is gone are never written back: removing an
// account (or ending the demo workspace) forgets them, and an undo checks
// the accounts again for one removed between the two.
#include <set>
#include <utility>

#include "app/app.h"

namespace corvane::app {
namespace {

Result<std::set<std::string>> StoredAccountIDs(store::MailStore& store) {
  auto accounts = store.FetchAccounts();
  if (!accounts) return Fail(accounts.error());
  std::set<std::string> ids;
  for (const auto& a : *accounts) ids.insert(a.ID);
  return ids;
}

}  // namespace

void App::pushUndo(UndoEntry entry) {
  std::lock_guard lock(mu_);
  undoStack_.Push(std::move(entry));
}

void App::forgetUndoOfRemovedAccounts(store::MailStore& store) {
  auto ids = StoredAccountIDs(store);
  if (!ids) return;  // forgets nothing; the undo itself looks again
  std::lock_guard lock(mu_);
  undoStack_.KeepAccounts(*ids);
}

void App::flushPendingRemoteMutation() { (void)remote_.Flush(options_.timings.remote_flush_bound); }

Result<std::string> App::UndoLastAction() {
  std::optional<UndoEntry> entry;
  Attached now;
  {
    std::lock_guard lock(mu_);
    // Without a store there is no stack either: closing a database clears it.
    if (!store_) return Fail(ErrStoreNotOpen());
    entry = undoStack_.Pop();
    now = Attached{dataDir_, store_, vault_, engine_};
  }
  if (!entry) return std::string();
  auto ids = StoredAccountIDs(*now.store);
  if (ids && KeepAccountMessages(entry->Snapshots, *ids) && entry->Snapshots.empty()) {
    // Only mail of a removed account: nothing is left to undo, and its
    // server change, if it still waits, would only find the account gone.
    (void)remote_.Cancel(entry->remote_generation);
    return std::string();
  }

  // The store's merge rules bring folder, role, UID and marks back to the
  // copy's values, and rows a batch removed for good come back whole.
  if (!entry->Snapshots.empty()) {
    if (auto st = now.store->UpsertMessages(entry->Snapshots); !st) return Fail(st.error());
  }
  const bool cancelled = remote_.Cancel(entry->remote_generation);
  const bool has_target = !entry->TargetFolderID.empty() || !entry->TargetRole.empty();
  if (!cancelled && now.engine && has_target && !entry->Snapshots.empty()) {
    auto engine = now.engine;
    const std::string folder = entry->TargetFolderID;
    const models::FolderRole target_role = entry->TargetRole;
    remote_.QueueNow(PerAccount(entry->Snapshots, [engine, folder, target_role](const auto& group) {
      engine->PushRemoteRestore(group, folder, target_role);
    }));
  }
  refreshTrayUnread();
  return "已" + entry->Description;
}

}  // namespace corvane::app
