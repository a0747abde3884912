// Folder management: the server changes first, the store only once the
// server agreed, and every error reaches the user.
#include "common/utf8.h"
#include "models/ids.h"
#include "protocols/imap/mutf7.h"
#include "services/sync/engine.h"

namespace corvane::services {
namespace {

// Create and rename share this text: a name made of blanks alone trims to nothing and is refused
// before any connection is opened.
const char* const kEmptyFolderName = "folder name cannot be empty";

}  // namespace

Result<models::MailFolder> SyncEngine::CreateFolder(const Context& ctx, const models::MailAccount& account,
                                                    const std::string& name) {
  std::string trimmed(TrimSpace(name));
  if (trimmed.empty()) return Fail(kEmptyFolderName);
  // The server-side form of the name, with letters outside ASCII folded into ASCII: "Entwürfe"
  // becomes "Entw&APw-rfe". The folder's ID and IMAPName are built from it, while DisplayName
  // keeps the readable text.
  std::string server_name = protocols::imap::ModifiedUTF7Encode(trimmed);

  // Stays null for a demo account, which has no server step: only the store changes and the close
  // below is skipped.
  IMAPConnectionPtr conn;
  if (!account.IsDemo) {
    auto opened = connectIMAP(ctx, account);
    if (!opened) return Fail(opened.error());
    conn = std::move(*opened);
    if (auto st = conn->client().CreateMailbox(trimmed); !st) return Fail(st.error());
  }
  models::MailFolder folder;
  folder.ID = models::ids::FolderID(account.ID, server_name);
  folder.AccountID = account.ID;
  folder.IMAPName = server_name;
  folder.DisplayName = trimmed;
  folder.Role = models::folder_role::kCustom;
  // The folder now exists on the server; if the store fails, the next full
  // synchronisation lists it and stores it then.
  Status stored = store_->UpsertFolders({folder});
  // Runs before the store's result is looked at, so a store error does not skip the close. A
  // failed close is ignored because the server has already accepted the change.
  if (conn) (void)conn->Close();
  if (!stored) return Fail(stored.error());
  return folder;
}

Status SyncEngine::RenameFolder(const Context& ctx, const models::MailAccount& account,
                                const models::MailFolder& folder, const std::string& new_name) {
  std::string trimmed(TrimSpace(new_name));
  if (trimmed.empty()) return Fail(kEmptyFolderName);
  IMAPConnectionPtr conn;
  if (!account.IsDemo) {
    auto opened = connectIMAP(ctx, account);
    if (!opened) return Fail(opened.error());
    conn = std::move(*opened);
    // A refusal returns before the store call, so the stored folder keeps its old name.
    if (auto st = conn->client().RenameMailbox(folder.IMAPName, trimmed); !st) return st;
  }
  Status stored = store_->RenameFolder(folder.ID, protocols::imap::ModifiedUTF7Encode(trimmed), trimmed);
  if (conn) (void)conn->Close();
  return stored;
}

Status SyncEngine::DeleteFolder(const Context& ctx, const models::MailAccount& account,
                                const models::MailFolder& folder) {
  IMAPConnectionPtr conn;
  if (!account.IsDemo) {
    auto opened = connectIMAP(ctx, account);
    if (!opened) return Fail(opened.error());
    conn = std::move(*opened);
    // The server is addressed by IMAPName and the store by ID, so the caller must pass a folder
    // with both filled in.
    if (auto st = conn->client().DeleteMailbox(folder.IMAPName); !st) return st;
  }
  Status stored = store_->DeleteFolder(folder.ID);
  if (conn) (void)conn->Close();
  return stored;
}

}  // namespace corvane::services
