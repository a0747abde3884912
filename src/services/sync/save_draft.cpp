// Drafts: kept in the local store only.
#include "common/random.h"
#include "models/ids.h"
#include "services/sync/engine.h"
#include "services/sync/outgoing_records.h"

namespace corvane::services {

Result<std::string> SyncEngine::SaveDraft(const models::SendEmailRequest& request) {
  auto accounts = store_->FetchAccounts();
  if (!accounts) return Fail(accounts.error());
  if (accounts->empty()) return Fail("请先添加账号");
  const models::MailAccount* account = nullptr;
  for (const auto& a : *accounts)
    if (a.ID == request.AccountID) account = &a;
  // A draft for an account the store does not have is refused rather than
  // filed under another account, which would send it from the wrong sender.
  if (!account) return Fail("未找到发件账号");

  std::string folder_id = models::ids::FolderID(account->ID, "Drafts");
  if (auto folders = store_->FetchFolders()) {
    for (const auto& f : *folders) {
      if (f.AccountID == account->ID && f.Role == models::folder_role::kDrafts) {
        folder_id = f.ID;
        break;
      }
    }
  }
  auto draft = MakeDraft(*account, folder_id, request, Now(), NewUUID());
  if (auto st = store_->UpsertMessages(std::vector{draft}); !st) return Fail(st.error());
  return draft.ID;
}

}  // namespace corvane::services
