// Loading a message's body the first time it is opened.
//
// The download takes a while; meanwhile the user may mark, star, label,
// move or annotate the message, and another task may write it. The body is
// therefore written into the row as it stands at the moment of writing
// (MailStore::StoreLoadedBody): nothing the download did not bring is
// taken from the copy the caller passed in, which may be stale by then.
#include "services/sync/record_builders.h"
#include "services/sync/engine.h"

namespace corvane::services {

BodyResult SyncEngine::FetchFullMessageBody(const Context& ctx, const models::MailMessage& message) {
  BodyResult out{message, Ok()};
  // Local sent copies, drafts and locally moved messages have no server
  // copy under this UID.
  if (message.IsBodyLoaded || message.UID == 0) return out;
  auto accounts = store_->FetchAccounts();
  if (!accounts) {
    out.status = Fail(accounts.error(), "read accounts");
    return out;
  }
  const models::MailAccount* account = nullptr;
  for (const auto& a : *accounts) {
    if (a.ID == message.AccountID) account = &a;
  }
  if (account == nullptr || account->IsDemo) return out;
  auto folders = store_->FetchFolders();
  const models::MailFolder* folder = nullptr;
  if (folders) {
    for (const auto& f : *folders) {
      if (f.ID == message.FolderID) folder = &f;
    }
  }
  if (folder == nullptr) return out;

  auto dialled = connectIMAP(ctx, *account);
  if (!dialled) {
    out.status = Fail(dialled.error());
    return out;
  }
  IMAPConnectionPtr conn = std::move(*dialled);
  // Read-only, so that fetching does not set the server's read mark.
  if (auto st = conn->client().Examine(folder->IMAPName); !st) {
    (void)conn->Close();
    out.status = Fail(st.error());
    return out;
  }
  auto fetched = conn->client().UIDFetchMessages({message.UID});
  if (!fetched.result || fetched.messages.empty()) {
    // No record and no error: the server no longer has the message, and
    // the stored copy is what there is to show.
    (void)conn->Close();
    out.status = fetched.result;
    return out;
  }
  const auto& raw = fetched.messages.front();
  // Under the message's own identifier: a message keeps the identifier it
  // got under an earlier name of its folder, and a record under the
  // folder's current one would be a second row.
  models::MailMessage built = detail::buildFullMessageAs(message.ID, account->ID, raw.UID, raw.IsRead, raw.IsStarred,
                                                 raw.Size, raw.Raw, *folder);
  built.Label = message.Label;
  built.Note = message.Note;
  built.SnoozeUntil = message.SnoozeUntil;
  built.IsRead = message.IsRead;
  built.IsStarred = message.IsStarred;
  // Without a readable Date the parser dates the message now; the stored
  // date (from its first synchronisation) is the better one.
  if (!detail::hasReadableDate(raw.Raw)) built.Date = message.Date;

  auto written = store_->StoreLoadedBody(built);
  (void)conn->Close();
  if (!written) {
    out.message = std::move(built);
    out.status = Fail(written.error());
    return out;
  }
  auto stored = store_->FetchMessageDetail(message.ID);
  out.message = stored && *stored ? std::move(**stored) : std::move(built);
  return out;
}

}  // namespace corvane::services
