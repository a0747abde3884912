// GetBootstrap: everything the page starts with, in one record.
#include "app/app.h"
#include "common/version.h"
#include "models/presets.h"

namespace corvane::app {

Result<models::BootstrapPayload> App::GetBootstrap() {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());

  models::BootstrapPayload payload;
  payload.Version = std::string(kVersion);
  // Only the two list reads can fail the call; the counters answer 0 on
  // their own errors.
  auto accounts = store->FetchAccounts();
  if (!accounts) return Fail(accounts.error());
  auto folders = store->FetchFolders();
  if (!folders) return Fail(folders.error());
  payload.Accounts = std::move(*accounts);
  payload.Folders = std::move(*folders);
  {
    std::lock_guard lock(mu_);
    payload.UndoLabel = undoStack_.NewestDescription();
  }
  payload.Preferences = preferencesForPage(store->LoadPreferences());
  payload.Providers = models::ProviderPresets();
  payload.MCP = GetMCPInfo();
  payload.AttachmentCount = store->CountAttachments();
  payload.StarredCount = store->CountStarred();
  payload.TodoCount = store->CountTodos();
  return payload;
}

}  // namespace corvane::app
