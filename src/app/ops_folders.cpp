// Folder management, emptying the trash and marking a view read.
//
// Folder changes go to the server first and reach the store only when the
// server agreed (the engine does both), under a limit of their own. Emptying
// the trash and marking everything read are local first: the store changes
// and the call answers its count at once; the server follows in a task of
// App whose errors are dropped (the next synchronisation reconciles).
#include <utility>

#include "app/account_lookup.h"
#include "app/app.h"

namespace corvane::app {
namespace {

constexpr std::chrono::seconds kFolderChangeLimit{30};

}  // namespace

Result<models::MailFolder> App::CreateFolder(const std::string& account_id, const std::string& name) {
  Attached now = current();
  if (!now.store) return Fail(ErrStoreNotOpen());
  auto account = FindAccount(*now.store, account_id);
  if (!account) return Fail(account.error());
  if (!*account) return Fail("account not found");
  CallDeadline deadline(tasks_.context(), kFolderChangeLimit);
  // The name as given: the engine trims it and refuses a blank one.
  return now.engine->CreateFolder(deadline.ctx(), **account, name);
}

Status App::RenameFolder(const std::string& account_id, const std::string& folder_id, const std::string& new_name) {
  Attached now = current();
  if (!now.store) return Fail(ErrStoreNotOpen());
  auto found = FindAccountAndFolder(*now.store, account_id, folder_id);
  if (!found) return Fail(found.error());
  CallDeadline deadline(tasks_.context(), kFolderChangeLimit);
  return now.engine->RenameFolder(deadline.ctx(), found->account, found->folder, new_name);
}

Status App::DeleteFolder(const std::string& account_id, const std::string& folder_id) {
  Attached now = current();
  if (!now.store) return Fail(ErrStoreNotOpen());
  auto found = FindAccountAndFolder(*now.store, account_id, folder_id);
  if (!found) return Fail(found.error());
  CallDeadline deadline(tasks_.context(), kFolderChangeLimit);
  Status st = now.engine->DeleteFolder(deadline.ctx(), found->account, found->folder);
  // Its unread mail may have gone with it, also when a later step failed.
  refreshTrayUnread();
  return st;
}

Result<int64_t> App::EmptyTrash(const std::string& account_id) {
  Attached now = current();
  if (!now.store) return Fail(ErrStoreNotOpen());
  auto removed = now.store->EmptyTrash(account_id);
  refreshTrayUnread();
  if (!removed) return Fail(removed.error());
  if (now.engine) {
    // Trash and junk of that account (empty: of every account) on the
    // servers.
    (void)spawn([engine = now.engine, account_id](const Context&) { engine->PushRemoteEmptyTrash(account_id); });
  }
  return *removed;
}

Result<int64_t> App::MarkAllRead(const std::string& view, const std::string& account_id,
                                 const std::string& folder_id) {
  Attached now = current();
  if (!now.store) return Fail(ErrStoreNotOpen());
  // Read before the marks change: the unread messages of the scope that the
  // servers hold (local copies and drafts have nothing to mark there).
  auto on_servers = now.store->FetchUnreadForMarkAllRead(view, account_id, folder_id);
  std::vector<models::MailMessage> to_push = on_servers ? std::move(*on_servers) : std::vector<models::MailMessage>{};
  auto marked = now.store->MarkAllRead(view, account_id, folder_id);
  refreshTrayUnread();
  if (!marked) return Fail(marked.error());
  if (now.engine && !to_push.empty()) {
    (void)spawn([engine = now.engine, to_push = std::move(to_push)](const Context&) {
      engine->PushRemoteBatchFlags(to_push, "\\Seen", true);
    });
  }
  return *marked;
}

}  // namespace corvane::app
