// Sending: SMTP in the caller's task, the local Sent copy at once, and the
// upload to the server's Sent folder in the background.
#include <chrono>
#include <optional>

#include "common/random.h"
#include "models/ids.h"
#include "protocols/outgoing/outgoing_mime.h"
#include "protocols/smtp/send_message.h"
#include "services/sync/auth_errors.h"
#include "services/sync/engine.h"
#include "services/sync/outgoing_records.h"

namespace corvane::services {
namespace {

using namespace std::chrono_literals;

// The pause before the one retry with a freshly refreshed token.
constexpr auto kOAuthRetryPause = 1200ms;
// The Sent upload's own limit, apart from the caller's deadline.
constexpr auto kSentUploadLimit = 30s;

}  // namespace

Status SyncEngine::SendEmail(const Context& ctx, const models::SendEmailRequest& request) {
  auto accounts = store_->FetchAccounts();
  if (!accounts) return Fail(accounts.error());
  std::optional<models::MailAccount> account;
  for (const auto& a : *accounts)
    if (a.ID == request.AccountID) account = a;
  if (!account) return Fail("未找到发件账号");

  std::string message;
  if (account->IsDemo) {
    // A demo account reaches no server, but its message is built the same
    // way, and one that cannot be built is not recorded as sent.
    auto built = protocols::outgoing::BuildOutgoingMIME(*account, request);
    if (!built) return Fail(built.error());
    message = std::move(*built);
  } else {
    auto creds = resolveAuth(ctx, *account);
    if (!creds) return Fail(creds.error());
    auto sent = protocols::smtp::SendSMTPMessage(ctx, *account, creds->password, creds->access_token, request);
    // SMTP servers often refuse a token that the IMAP server still took:
    // one forced refresh and one more attempt.
    if (!sent.status && account->AuthMethod == models::auth_method::kOAuth2 &&
        IsRetryableXOAuth2Error(sent.status) && detail::sleepWithContext(ctx, kOAuthRetryPause)) {
      auto fresh = resolveAuthWithOptions(ctx, true, *account);
      if (fresh)
        sent = protocols::smtp::SendSMTPMessage(ctx, *account, fresh->password, fresh->access_token, request);
    }
    if (!sent.status) return Fail(sent.status.error());
    message = std::move(sent.message);
  }

  // The message went out: from here on nothing fails the call.
  if (!request.DraftMessageID.empty()) {
    if (auto st = store_->DeleteMessageHard(request.DraftMessageID); !st)
      LogLine("send: removing draft " + request.DraftMessageID + ": " + st.error().Text());
  }
  std::optional<models::MailFolder> sent_folder;
  if (auto folders = store_->FetchFolders()) {
    for (const auto& f : *folders) {
      if (f.AccountID == account->ID && f.Role == models::folder_role::kSent) {
        sent_folder = f;
        break;
      }
    }
  }
  const std::string folder_id = sent_folder ? sent_folder->ID : models::ids::FolderID(account->ID, "Sent");
  if (auto st = store_->UpsertMessages(std::vector{MakeSentCopy(*account, folder_id, request, message, Now(), NewUUID())}); !st)
    LogLine("send: storing the sent copy: " + st.error().Text());

  if (account->IsDemo || !sent_folder || detail::providerAutoSavesSent(*account)) return Ok();
  // The upload may outlive the call (the caller's deadline does not reach
  // it) and ends with the engine; the server copy replaces the local one at
  // the next synchronisation of the folder, by its Message-ID.
  auto self = shared_from_this();
  bool started = Spawn([self, account = *account, server_name = sent_folder->IMAPName,
                        message = std::move(message)](const Context& group) {
    auto [upload_ctx, cancel] = Context::WithTimeout(group, kSentUploadLimit);
    auto conn = self->connectIMAP(upload_ctx, account);
    if (!conn) {
      self->LogLine("sent upload for " + account.ID + ": " + conn.error().Text());
    } else {
      if (auto st = (*conn)->client().Append(server_name, "\\Seen", message); !st)
        self->LogLine("sent upload for " + account.ID + ": " + st.error().Text());
      (void)(*conn)->Close();
    }
    cancel();
  });
  if (!started) LogLine("sent upload for " + account->ID + ": " + ErrEngineClosed().Text());
  return Ok();
}

}  // namespace corvane::services
