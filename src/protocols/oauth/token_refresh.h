// Renewing an expired access token with the refresh token.
#pragma once

#include "common/context.h"
#include "common/error.h"
#include "models/records.h"
#include "protocols/oauth/oauth_spec.h"
#include "protocols/oauth/token_exchange.h"

namespace corvane::protocols::oauth {

// A new bundle for the provider of old.ProviderID. The answer keeps the old
// refresh token and e-mail when the endpoint sends none, and always names the
// provider as "microsoft" or "google". Errors come from exchangeOAuthToken
// unchanged (or name the missing client identifier).
Result<models::OAuthTokenBundle> RefreshOAuthToken(const Context& ctx, const models::OAuthTokenBundle& old);

// The same with the provider's settings given (own endpoints, other limits).
Result<models::OAuthTokenBundle> RefreshOAuthToken(const Context& ctx, const models::OAuthTokenBundle& old,
                                                   OAuthSpec spec, const TokenRequestOptions& opts = {});

}  // namespace corvane::protocols::oauth
