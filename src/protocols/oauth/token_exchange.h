// The token endpoint request shared by the first sign-in and the refresh.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/context.h"
#include "common/error.h"
#include "models/records.h"
#include "protocols/http/form.h"
#include "protocols/http/http_client.h"
#include "protocols/oauth/oauth_spec.h"

namespace corvane::protocols::oauth {

// Bounds of one token request besides the caller's context.
struct TokenRequestOptions {
  std::chrono::milliseconds time_limit = http::kDefaultTimeLimit;
  size_t max_answer_bytes = http::kDefaultMaxResponseBytes;
};

// An access token is renewed at least this long after it was issued, whatever
// expires_in says.
inline constexpr int64_t kMinTokenLifetimeSeconds = 300;

namespace detail {

// POSTs the form to spec.TokenURL and builds the bundle from the JSON answer,
// with spec's client identifier, secret and provider. Failures:
// "请求 OAuth Token 失败: <cause>" (transport, limits, context),
// "OAuth Token 端点返回 <status>: <answer>" (status 400 or more), the JSON
// reader's error, or a missing access_token.
Result<models::OAuthTokenBundle> exchangeOAuthToken(const Context& ctx, const http::FormValues& form,
                                                    const OAuthSpec& spec, const TokenRequestOptions& opts = {});

// The e-mail address in an ID token's payload: "email" when not empty, else
// "preferred_username"; empty when the token cannot be read. The signature is
// not checked: the token arrives straight from the token endpoint over TLS.
std::string extractEmailFromJWT(std::string_view id_token);

}  // namespace detail

}  // namespace corvane::protocols::oauth
