// Credentials: the vault password, or an OAuth access token refreshed and
// saved when it is due.
#include <chrono>

#include "common/utf8.h"
#include "services/sync/engine.h"

namespace corvane::services {
namespace {

// A token is renewed this long before it runs out, so that it does not
// expire in the middle of a session.
constexpr auto kTokenRefreshMargin = std::chrono::seconds(120);

bool DueForRefresh(const models::OAuthTokenBundle& bundle, const Time& now) {
  if (bundle.ExpiresAt.IsZero()) return false;  // a token that never expires
  return now.Add(kTokenRefreshMargin).After(bundle.ExpiresAt);
}

}  // namespace

Result<Credentials> SyncEngine::resolveAuthWithOptions(const Context& ctx, bool force_refresh,
                                                       const models::MailAccount& account) {
  const std::string& who = account.EmailAddress;
  if (account.AuthMethod != models::auth_method::kOAuth2) {
    auto password = vault_->GetPassword(account.ID);
    if (!password) return Fail("未找到账号 " + who + " 的本地加密密码");
    return Credentials{*password, "", ""};
  }

  // Held across read, refresh and save: a second connection of the account
  // waits here and then reads the bundle the first one saved.
  auto oauth_lock = getOAuthLock(account.ID);
  std::lock_guard hold(*oauth_lock);
  auto bundle = vault_->GetOAuthTokens(account.ID);
  if (!bundle) return Fail("未找到账号 " + who + " 的 OAuth 令牌，请重新授权");
  if (force_refresh || DueForRefresh(*bundle, Now())) {
    if (bundle->RefreshToken.empty()) return Fail("账号 " + who + " 的 OAuth 令牌已过期，请重新授权");
    auto fresh = options_.refresh_oauth(ctx, *bundle);
    if (!fresh) {
      return Fail(Error::WithCause("刷新账号 " + who + " 的 OAuth 令牌失败: " + fresh.error().Text(), fresh.error()));
    }
    // A token that could not be saved is not used: the vault keeps the
    // bundle it has, and the next sign-in refreshes again.
    if (auto saved = vault_->SaveOAuthTokens(account.ID, *fresh); !saved) {
      return Fail(Error::WithCause("保存刷新后的 OAuth 令牌失败: " + saved.error().Text(), saved.error()));
    }
    bundle = std::move(*fresh);
  }
  return Credentials{"", bundle->AccessToken, std::string(TrimSpace(bundle->Email))};
}

}  // namespace corvane::services
