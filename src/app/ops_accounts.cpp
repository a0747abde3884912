// Account setup and maintenance: the demo workspace, provider detection, the
// OAuth sign-in, the connection test, saving, renaming and deleting
// accounts. Secrets go to the vault only; the database never sees them.
#include <utility>

#include "app/account_lookup.h"
#include "app/app.h"
#include "common/random.h"
#include "common/utf8.h"
#include "models/presets.h"
#include "protocols/oauth/browser_sign_in.h"
#include "store/demo_workspace.h"

namespace corvane::app {
namespace {

constexpr std::chrono::seconds kOAuthLoginLimit{180};
constexpr std::chrono::seconds kTestConnectionLimit{25};
constexpr std::chrono::seconds kNewAccountSyncLimit{120};

}  // namespace

Status App::LoadDemoWorkspace() {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  // Does nothing while a demo account exists.
  return store::SeedDemoWorkspace(*store);
}

Status App::ExitDemoWorkspace() {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  if (auto st = store->DeleteDemoAccounts(); !st) return st;
  forgetUndoOfRemovedAccounts(*store);
  return Ok();
}

models::DetectedProvider App::DetectProvider(const std::string& email) { return models::DetectProvider(email); }

Result<std::optional<models::OAuthTokenBundle>> App::StartOAuthLogin(const std::string& provider_id,
                                                                     const std::string& client_id,
                                                                     const std::string& client_secret) {
  CallDeadline deadline(tasks_.context(), kOAuthLoginLimit);
  auto open_browser = [launcher = ports_.launcher](std::string_view url) {
    return launcher->OpenURL(std::string(url));
  };
  protocols::oauth::OAuthSpec spec = options_.oauth_spec ? options_.oauth_spec(provider_id)
                                                         : protocols::oauth::OAuthSpecForProvider(provider_id);
  auto bundle =
      protocols::oauth::AuthorizeWithBrowser(deadline.ctx(), std::move(spec), client_id, client_secret, open_browser);
  if (!bundle) return Fail(bundle.error());
  return std::optional<models::OAuthTokenBundle>(std::move(*bundle));
}

Status App::TestAccountConnection(const models::MailAccount& account, const std::string& password,
                                  const std::string& access_token) {
  auto engine = currentEngine();
  if (!engine) return Fail(ErrStoreNotOpen());
  CallDeadline deadline(tasks_.context(), kTestConnectionLimit);
  return engine->TestConnection(deadline.ctx(), account, password, access_token);
}

Result<models::MailAccount> App::SaveAccount(const models::SaveAccountRequest& request) {
  Attached now = current();
  if (!now.store) return Fail(ErrStoreNotOpen());

  models::MailAccount account = request.Account;
  if (account.ID.empty()) account.ID = NewUUID();
  if (account.DisplayName.empty()) account.DisplayName = account.EmailAddress;
  // Whatever the page sent: a saved account takes part and is real.
  account.IsEnabled = true;
  account.IsDemo = false;

  // The secret first: an account in the store without its secret could not
  // sign in. An "oauth2" account without tokens but with a password keeps
  // the password.
  if (account.AuthMethod == models::auth_method::kOAuth2 && request.OAuthBundle) {
    if (auto st = now.vault->SaveOAuthTokens(account.ID, *request.OAuthBundle); !st) return Fail(st.error());
  } else if (!request.Password.empty()) {
    if (auto st = now.vault->SavePassword(account.ID, request.Password); !st) return Fail(st.error());
  }
  if (auto st = now.store->UpsertAccount(account); !st) return Fail(st.error());
  // Any real account ends the demo workspace.
  if (now.store->DeleteDemoAccounts()) forgetUndoOfRemovedAccounts(*now.store);
  refreshTrayUnread();

  // Its folders, first mail and watcher, in the background with the engine
  // current then; the engine reports through its events.
  auto self = shared_from_this();
  (void)spawn([self, account](const Context& ctx) {
    auto engine = self->currentEngine();
    if (!engine) return;
    CallDeadline deadline(ctx, kNewAccountSyncLimit);
    (void)syncAccount(*engine, deadline.ctx(), account);
    startWatchers(*engine);
  });
  return account;
}

Status App::DeleteAccount(const std::string& account_id) {
  Attached now = current();
  if (!now.store) return Fail(ErrStoreNotOpen());
  // The watcher goes before the rows it would write into.
  if (now.engine) stopWatcher(*now.engine, account_id);
  (void)now.vault->DeleteAccountSecrets(account_id);
  if (auto st = now.store->DeleteAccount(account_id); !st) return st;
  forgetUndoOfRemovedAccounts(*now.store);
  refreshTrayUnread();
  return Ok();
}

Status App::UpdateAccountMeta(const std::string& account_id, const std::string& display_name,
                              const std::string& color, const std::string& signature) {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  auto found = FindAccount(*store, account_id);
  if (!found) return Fail(found.error());
  if (!*found) return Fail("未找到账号");
  models::MailAccount account = std::move(**found);
  // A blank name or an empty colour keeps the stored one; the signature is
  // always replaced, an empty one clears it.
  const std::string_view name = TrimSpace(display_name);
  if (!name.empty()) account.DisplayName = std::string(name);
  if (!color.empty()) account.Color = color;
  account.Signature = signature;
  return store->UpsertAccount(account);
}

}  // namespace corvane::app
