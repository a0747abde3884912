/*
 * Sends one form to the token endpoint and turns the JSON answer into a token bundle. The caller
 * supplies the grant fields in the form, while the client identity and provider in the bundle are
 * copied from spec. A transport failure, an error status or an unreadable answer ends the exchange
 * before a bundle is built. An ID token that cannot be decoded only leaves the e-mail address
 * empty.
 */
#include "protocols/oauth/token_exchange.h"

#include <algorithm>

#include "common/base64.h"
#include "common/json.h"
#include "common/time.h"

namespace corvane::protocols::oauth {

namespace {

// Far beyond any real token lifetime; keeps a hostile expires_in from
// overflowing the expiry time.
constexpr int64_t kMaxTokenLifetimeSeconds = int64_t{10} * 366 * 24 * 3600;

}  // namespace

std::string detail::extractEmailFromJWT(std::string_view id_token) {
  size_t first = id_token.find('.');
  if (first == std::string_view::npos) return {};
  std::string_view rest = id_token.substr(first + 1);
  // Without a second dot, find gives npos and substr takes all that is left, so "h.p.s" and "h.p"
  // both give "p".
  std::string_view payload = rest.substr(0, rest.find('.'));
  Result<std::string> raw = base64::Decode(payload, base64::Alphabet::kURL, /*pad=*/false);
  if (!raw) return {};
  Result<Json> doc = ParseJson(*raw);
  if (!doc || !doc->is_object()) return {};
  std::string email;
  std::string preferred;
  JsonFieldReader r(*doc, "ID token");
  r.Str("email", email);
  r.Str("preferred_username", preferred);
  if (!r.ok()) return {};
  return email.empty() ? preferred : email;
}

Result<models::OAuthTokenBundle> detail::exchangeOAuthToken(const Context& ctx, const http::FormValues& form,
                                                            const OAuthSpec& spec, const TokenRequestOptions& opts) {
  http::Request req;
  req.method = "POST";
  req.url = spec.TokenURL;
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  req.body = http::EncodeForm(form);
  req.time_limit = opts.time_limit;
  req.max_response_bytes = opts.max_answer_bytes;
  Result<http::Response> resp = http::Do(ctx, req);
  if (!resp) return std::unexpected(Error::WithCause("请求 OAuth Token 失败: " + resp.error().Text(), resp.error()));
  // Taken before the answer is parsed, so that the lifetime counts from its arrival.
  Time answered = Time::Now();
  if (resp->status >= 400) {
    return Fail("OAuth Token 端点返回 " + std::to_string(resp->status) + ": " + resp->body);
  }

  Result<Json> doc = ParseJson(resp->body);
  if (!doc) return std::unexpected(doc.error());
  std::string access_token, refresh_token, scope, token_type, id_token;
  int64_t expires_in = 0;
  JsonFieldReader r(*doc, "OAuth token response");
  r.Str("access_token", access_token);
  r.Str("refresh_token", refresh_token);
  r.Int64("expires_in", expires_in);
  r.Str("scope", scope);
  r.Str("token_type", token_type);
  r.Str("id_token", id_token);
  if (Status st = r.Done(); !st) return std::unexpected(st.error());
  // A success answer without a token would store a sign-in that can never log in.
  if (access_token.empty()) return Fail("OAuth Token 端点的回答缺少 access_token");

  models::OAuthTokenBundle b;
  b.AccessToken = std::move(access_token);
  // May be empty; RefreshOAuthToken then puts the old refresh token in its place.
  b.RefreshToken = std::move(refresh_token);
  b.Scope = std::move(scope);
  b.TokenType = std::move(token_type);
  // An expires_in of 0 or below becomes 300 seconds, 3600 stays, and anything above 316224000 (ten
  // years of 366 days) is cut to that.
  int64_t lifetime = std::clamp(expires_in, kMinTokenLifetimeSeconds, kMaxTokenLifetimeSeconds);
  b.ExpiresAt = answered.Add(std::chrono::seconds(lifetime));
  // A later refresh prefers this identifier and secret to the built-in ones, so they must be the
  // pair the token was issued to.
  b.ClientID = spec.ClientID;
  b.ClientSecret = spec.ClientSecret;
  b.ProviderID = spec.ProviderID;
  b.Email = detail::extractEmailFromJWT(id_token);
  return b;
}

}  // namespace corvane::protocols::oauth
