// The synchronisations the page starts: one folder, older mail of one
// folder, one account and all accounts. Each runs in the caller's task under
// a limit of its own, counted from the call (shut-down ends it sooner), and
// answers the engine's count of new or fetched messages. The engine sends
// its mail events meanwhile, which App forwards to the page; a demo account
// answers 0 without a network.
#include "app/account_lookup.h"
#include "app/app.h"

namespace corvane::app {
namespace {

constexpr std::chrono::seconds kSyncFolderLimit{60};
constexpr std::chrono::seconds kLoadOlderLimit{90};
constexpr std::chrono::seconds kSyncAllLimit{180};
constexpr std::chrono::seconds kSyncAccountLimit{120};

}  // namespace

Result<int64_t> App::SyncFolder(const std::string& account_id, const std::string& folder_id) {
  Attached now = current();
  if (!now.store) return Fail(ErrStoreNotOpen());
  auto found = FindAccountAndFolder(*now.store, account_id, folder_id);
  if (!found) return Fail(found.error());
  CallDeadline deadline(tasks_.context(), kSyncFolderLimit);
  return syncFolder(*now.engine, deadline.ctx(), found->account, found->folder);
}

Result<int64_t> App::LoadOlderMessages(const std::string& account_id, const std::string& folder_id) {
  Attached now = current();
  if (!now.store) return Fail(ErrStoreNotOpen());
  auto found = FindAccountAndFolder(*now.store, account_id, folder_id);
  if (!found) return Fail(found.error());
  CallDeadline deadline(tasks_.context(), kLoadOlderLimit);
  return loadOlder(*now.engine, deadline.ctx(), found->account, found->folder);
}

Result<int64_t> App::SyncAllAccounts() {
  auto engine = currentEngine();
  if (!engine) return Fail(ErrStoreNotOpen());
  CallDeadline deadline(tasks_.context(), kSyncAllLimit);
  return syncAll(*engine, deadline.ctx());
}

Result<int64_t> App::SyncAccount(const std::string& account_id) {
  Attached now = current();
  if (!now.store) return Fail(ErrStoreNotOpen());
  auto account = FindAccount(*now.store, account_id);
  if (!account) return Fail(account.error());
  if (!*account) return Fail("未找到账号");
  CallDeadline deadline(tasks_.context(), kSyncAccountLimit);
  return syncAccount(*now.engine, deadline.ctx(), **account);
}

}  // namespace corvane::app
