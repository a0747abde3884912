// Opening signed-in IMAP connections (with the Microsoft gate and the
// retry schedule for refused OAuth sign-ins), the account form's test
// connection, and the UIDVALIDITY bookkeeping of folder synchronisation.
#include <array>
#include <chrono>

#include "common/utf8.h"
#include "services/sync/auth_errors.h"
#include "services/sync/engine.h"
#include "services/sync/microsoft.h"

namespace corvane::services {
namespace {

using protocols::imap::IMAPClient;
using std::chrono::milliseconds;

// Outlook often refuses a freshly refreshed token for a few seconds ("user
// is authenticated but not connected"): the pauses before the second, third
// and fourth attempt after the forced refresh.
constexpr auto kFirstRetryPause = milliseconds(1000);
constexpr std::array<milliseconds, 3> kRetryPauses = {milliseconds(1800), milliseconds(2600), milliseconds(3500)};
constexpr int kRetryAttempts = 4;

Status SignIn(IMAPClient& client, const models::MailAccount& account, const Credentials& creds) {
  if (account.AuthMethod == models::auth_method::kOAuth2) {
    return client.AuthenticateXOAuth2(account.EmailAddress, creds.access_token);
  }
  return client.Login(account.EmailAddress, creds.password, account.RequiresIMAPID);
}

}  // namespace

Result<std::shared_ptr<IMAPClient>> SyncEngine::Dial(const Context& ctx, const models::MailAccount& account) {
  auto client =
      protocols::imap::DialIMAP(ctx, account.IMAPHost, account.IMAPPort, account.IMAPSecurity, options_.imap_timeouts);
  if (!client) return Fail(client.error());
  return std::shared_ptr<IMAPClient>(std::move(*client));
}

IMAPConnectionPtr SyncEngine::Adopt(const Context& ctx, std::shared_ptr<IMAPClient> client, GateHold gate) {
  // From here the gate belongs to the connection: Close, ForceClose (also
  // from another task) or the client's destruction frees it, once.
  if (gate.Held()) client->SetOnClose(gate.HandOff());
  return std::make_unique<IMAPConnection>(std::move(client), live_, ctx);
}

Result<IMAPConnectionPtr> SyncEngine::connectIMAPInternal(const Context& ctx, bool skip_gate,
                                                          const models::MailAccount& account) {
  if (closed_.load()) return Fail(ErrEngineClosed());
  // Freed when this function returns without a connection, on every path.
  GateHold gate;
  if (!skip_gate && IsMicrosoftIMAPAccount(account)) {
    auto held = acquireMicrosoftGate(ctx, account.ID);
    if (!held) return Fail(held.error());
    gate = std::move(*held);
    preemptMicrosoftIdle(ctx, account.ID);
  }

  auto creds = resolveAuth(ctx, account);
  if (!creds) return Fail(creds.error());
  auto client = Dial(ctx, account);
  if (!client) return Fail(client.error());
  Status signed_in = SignIn(**client, account, *creds);
  if (signed_in) return Adopt(ctx, std::move(*client), std::move(gate));
  // A refused sign-in never leaves a connection open.
  (void)(*client)->ForceClose();
  if (account.AuthMethod != models::auth_method::kOAuth2 || !IsRetryableXOAuth2Error(signed_in)) {
    return Fail(signed_in.error());
  }

  if (auto st = detail::sleepWithContext(ctx, kFirstRetryPause); !st) return Fail(st.error());
  auto fresh = resolveAuthWithOptions(ctx, true, account);
  if (!fresh) return Fail(fresh.error());
  // The refreshed bundle may name the mailbox under another address (an
  // alias of the account): the first attempt signs in with that one.
  const std::string& token_email = fresh->token_email;
  bool try_token_email = !token_email.empty() && token_email.find('@') != std::string::npos &&
                         !EqualFoldASCII(token_email, account.EmailAddress);
  Error last = signed_in.error();
  for (int attempt = 1; attempt <= kRetryAttempts; ++attempt) {
    if (attempt > 1) {
      if (auto st = detail::sleepWithContext(ctx, kRetryPauses[static_cast<size_t>(attempt - 2)]); !st) {
        return Fail(st.error());
      }
    }
    const std::string& user = attempt == 1 && try_token_email ? token_email : account.EmailAddress;
    auto retry = Dial(ctx, account);
    if (!retry) {
      last = retry.error();
      continue;
    }
    Status st = (*retry)->AuthenticateXOAuth2(user, fresh->access_token);
    if (st) return Adopt(ctx, std::move(*retry), std::move(gate));
    (void)(*retry)->ForceClose();
    last = st.error();
    if (!detail::isOutlookNotConnectedError(last)) return Fail(last);
  }
  return Fail(last);
}

Status SyncEngine::TestConnection(const Context& ctx, const models::MailAccount& account, const std::string& password,
                                  const std::string& access_token) {
  if (closed_.load()) return Fail(ErrEngineClosed());
  auto client = Dial(ctx, account);
  if (!client) return Fail(client.error());
  // Registered like every connection, so the caller's deadline reaches a
  // stalled sign-in.
  IMAPConnection conn(*client, live_, ctx);
  Status st = account.AuthMethod == models::auth_method::kOAuth2 && !access_token.empty()
                  ? conn->AuthenticateXOAuth2(account.EmailAddress, access_token)
                  : conn->Login(account.EmailAddress, password, account.RequiresIMAPID);
  (void)conn.Close();
  return st;
}

Status SyncEngine::checkUIDValidity(const std::string& folder_id, uint32_t value) {
  if (value == 0) return Ok();  // the server gave none
  auto stored = store_->GetFolderUIDValidity(folder_id);
  if (!stored) return Fail(stored.error(), "read UIDVALIDITY of " + folder_id);
  if (*stored == value) return Ok();
  if (*stored == 0) {
    (void)store_->SetFolderUIDValidity(folder_id, value);
  } else {
    // The old UIDs now name other messages (RFC 3501 section 2.3.1.1).
    (void)store_->ResetFolderForUIDValidityChange(folder_id, value);
  }
  return Ok();
}

}  // namespace corvane::services
