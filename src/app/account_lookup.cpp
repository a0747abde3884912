/*
 * Scans the lists fetched from the store for the first matching id; the combined lookup builds on
 * the account one and turns its empty success into an error.
 */
#include "app/account_lookup.h"

namespace corvane::app {

Result<std::optional<models::MailAccount>> FindAccount(store::MailStore& store, const std::string& account_id) {
  auto accounts = store.FetchAccounts();
  if (!accounts) return Fail(accounts.error());
  for (auto& a : *accounts) {
    if (a.ID == account_id) return std::optional<models::MailAccount>(std::move(a));
  }
  // Success with an empty optional, so callers must test the result first and then the optional.
  return std::optional<models::MailAccount>();
}

Result<AccountAndFolder> FindAccountAndFolder(store::MailStore& store, const std::string& account_id,
                                              const std::string& folder_id) {
  auto account = FindAccount(store, account_id);
  if (!account) return Fail(account.error());
  auto folders = store.FetchFolders();
  if (!folders) return Fail(folders.error());
  // Tested only after the folder read, so a failure of that read is reported even when the account
  // is unknown.
  if (!*account) return Fail("folder not found");
  for (auto& f : *folders) {
    if (f.ID == folder_id) return AccountAndFolder{std::move(**account), std::move(f)};
  }
  return Fail("folder not found");
}

}  // namespace corvane::app
