#include "protocols/oauth/token_refresh.h"

namespace corvane::protocols::oauth {

Result<models::OAuthTokenBundle> RefreshOAuthToken(const Context& ctx, const models::OAuthTokenBundle& old) {
  return RefreshOAuthToken(ctx, old, OAuthSpecForProvider(old.ProviderID));
}

Result<models::OAuthTokenBundle> RefreshOAuthToken(const Context& ctx, const models::OAuthTokenBundle& old,
                                                   OAuthSpec spec, const TokenRequestOptions& opts) {
  // The built-in secret belongs to the built-in registration only: a bundle
  // signed in with another client identifier keeps its own (maybe empty) one.
  std::string client_id = old.ClientID.empty() ? spec.ClientID : old.ClientID;
  std::string secret = old.ClientSecret;
  if (secret.empty() && client_id == spec.ClientID) secret = spec.ClientSecret;
  spec.ClientID = std::move(client_id);
  spec.ClientSecret = std::move(secret);
  if (Status st = RequireClientID(spec); !st) return std::unexpected(st.error());

  const bool microsoft = spec.ProviderID == "microsoft";
  http::FormValues form = {
      {"client_id", spec.ClientID},
      {"grant_type", "refresh_token"},
      {"refresh_token", old.RefreshToken},
  };
  // Microsoft issues the new token for the scopes asked for now.
  if (microsoft) form.emplace_back("scope", spec.JoinedScopes());
  if (!spec.ClientSecret.empty()) form.emplace_back("client_secret", spec.ClientSecret);

  Result<models::OAuthTokenBundle> fresh = detail::exchangeOAuthToken(ctx, form, spec, opts);
  if (!fresh) return fresh;
  if (fresh->RefreshToken.empty()) fresh->RefreshToken = old.RefreshToken;
  if (fresh->Email.empty()) fresh->Email = old.Email;
  if (microsoft) fresh->Scope = spec.JoinedScopes();
  return fresh;
}

}  // namespace corvane::protocols::oauth
