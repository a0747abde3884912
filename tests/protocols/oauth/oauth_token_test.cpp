/*
 * Runs the token exchange and the refresh over real HTTP against an endpoint on the loopback
 * address. A test sets the answer first, then calls exchangeOAuthToken or RefreshOAuthToken with a
 * spec whose TokenURL points at that endpoint, and finally reads both the returned bundle and the
 * recorded requests. The answer stays set until it is replaced, so loops set it again only where
 * cases differ. Failures are checked by their text or by the error they wrap.
 */
#include <gtest/gtest.h>

#include <thread>

#include "protocols/oauth/token_exchange.h"
#include "protocols/oauth/token_refresh.h"
#include "support/fake_token_endpoint.h"

namespace corvane::protocols::oauth {
namespace {

using namespace std::chrono_literals;
using corvane::testing::FakeTokenEndpoint;
using corvane::testing::MakeIDToken;

// GoogleTest builds a new fixture object for each test, so the recorded requests start empty and
// no answer carries over from another test.
class TokenTest : public ::testing::Test {
 protected:
  // A provider's settings pointed at the loopback endpoint.
  OAuthSpec Spec(const char* provider, std::string client_id = "builtin-id", std::string secret = "") {
    // The provider's defaults come first and the overrides after them, so ProviderID, scopes and
    // the other settings stay those of the real provider while requests go to the fake endpoint.
    OAuthSpec s = OAuthSpecForProvider(provider);
    s.TokenURL = endpoint_.URL();
    s.ClientID = std::move(client_id);
    s.ClientSecret = std::move(secret);
    return s;
  }
  void Answer(int status, std::string body) { endpoint_.SetAnswer({.status = status, .body = std::move(body)}); }

  FakeTokenEndpoint endpoint_;
};

// ExpiresAt lies lifetime seconds after the answer, which came between
// before and after.
void ExpectExpiresAfter(const Time& expires, const Time& before, const Time& after, int64_t lifetime) {
  // The exact moment of the answer is unknown, so the expiry is held between two bounds in whole
  // seconds. With before at 100, after at 101 and a lifetime of 300, both 400 and 401 pass.
  EXPECT_GE(expires.Unix(), before.Unix() + lifetime);
  EXPECT_LE(expires.Unix(), after.Unix() + lifetime);
}

// Only access_token is needed for success. A lifetime that is missing, negative or below 300
// becomes 300, while 301 is kept as it is. A null refresh_token reads as empty, and an unreadable
// id_token costs the address but not the exchange.
TEST_F(TokenTest, AnswersWithAndWithoutOptionalFields) {
  const std::string id_token = MakeIDToken(R"({"email":"user@example.com"})");
  struct Case {
    std::string answer;
    int64_t lifetime;
    std::string refresh;
    std::string email;
  } cases[] = {
      {R"({"access_token":"at","refresh_token":"rt","expires_in":3600,"scope":"s1 s2","token_type":"Bearer","id_token":")" +
           id_token + R"(","extra":{"ignored":true}})",
       3600, "rt", "user@example.com"},
      {R"({"access_token":"at","expires_in":60})", 300, "", ""},  // short lifetimes count 300 s
      {R"({"access_token":"at"})", 300, "", ""},
      {R"({"access_token":"at","expires_in":-10,"refresh_token":null})", 300, "", ""},
      {R"({"access_token":"at","expires_in":301,"id_token":"garbage"})", 301, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Answer(200, c.answer);
    Time before = Time::Now();
    Result<models::OAuthTokenBundle> b =
        detail::exchangeOAuthToken(Context(), {{"grant_type", "authorization_code"}}, Spec("google", "id-1", "sec-1"));
    Time after = Time::Now();
    ASSERT_TRUE(b) << b.error().Text();
    EXPECT_EQ(b->AccessToken, "at");
    EXPECT_EQ(b->RefreshToken, c.refresh);
    EXPECT_EQ(b->Email, c.email);
    ExpectExpiresAfter(b->ExpiresAt, before, after, c.lifetime);
    // The client identifier, secret and provider are copied from the spec, since the answer holds
    // none of them. A later refresh can then use the same client.
    EXPECT_EQ(b->ClientID, "id-1");
    EXPECT_EQ(b->ClientSecret, "sec-1");
    EXPECT_EQ(b->ProviderID, "google");
  }
  // A hostile lifetime is capped instead of overflowing the expiry time.
  Answer(200, R"({"access_token":"at","expires_in":9223372036854775807})");
  // The number is the largest int64_t, so adding it to the current time uncapped would overflow.
  // The check below asks only for an expiry more than 365 days ahead and leaves the exact cap
  // open.
  Result<models::OAuthTokenBundle> b = detail::exchangeOAuthToken(Context(), {}, Spec("google"));
  ASSERT_TRUE(b) << b.error().Text();
  EXPECT_GT(b->ExpiresAt.Unix(), Time::Now().Unix() + 365 * 24 * 3600);
}

// The pairs are passed as grant_type, code, client_id but must arrive ordered by key. The values
// show the form encoding: "c/1" becomes "c%2F1" and the blank in "x y" becomes "+".
TEST_F(TokenTest, RequestIsASortedFormPost) {
  Answer(200, R"({"access_token":"at"})");
  ASSERT_TRUE(detail::exchangeOAuthToken(Context(), {{"grant_type", "x y"}, {"code", "c/1"}, {"client_id", "id"}},
                                         Spec("google")));
  auto seen = endpoint_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].body, "client_id=id&code=c%2F1&grant_type=x+y");
}

// The status is judged before the body is parsed, so a 503 with plain text reports the status and
// quotes the body instead of complaining about JSON. With status 200, a quoted expires_in is
// refused and not converted, and an object without access_token is an error of its own.
TEST_F(TokenTest, FailingAnswers) {
  struct Case {
    int status;
    std::string body;
    std::string error;
  } cases[] = {
      {400, R"({"error":"invalid_grant","error_description":"Bad Request"})",
       R"(OAuth Token 端点返回 400: {"error":"invalid_grant","error_description":"Bad Request"})"},
      {503, "down for maintenance", "OAuth Token 端点返回 503: down for maintenance"},
      {200, R"({"access_token":"at","expires_in":"3600"})",
       ""},  // the JSON reader's own error, checked below by its start
      {200, "{}", "OAuth Token 端点的回答缺少 access_token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Answer(c.status, c.body);
    Result<models::OAuthTokenBundle> b = detail::exchangeOAuthToken(Context(), {}, Spec("google"));
    ASSERT_FALSE(b);
    // An empty expected text marks the case whose wording belongs to the JSON reader. There it is
    // enough that the message names the field.
    if (!c.error.empty()) {
      EXPECT_EQ(b.error().Text(), c.error);
    } else {
      EXPECT_NE(b.error().Text().find("expires_in"), std::string::npos) << b.error().Text();
    }
  }
  Answer(200, "<html>not json</html>");
  Result<models::OAuthTokenBundle> b = detail::exchangeOAuthToken(Context(), {}, Spec("google"));
  ASSERT_FALSE(b);
  EXPECT_TRUE(b.error().Text().starts_with("invalid JSON")) << b.error().Text();
}

// Each failure below the HTTP answer gets the same prefix, yet the cause stays recognizable
// through Is(), so callers can tell a size limit from a time limit or an expired context.
TEST_F(TokenTest, TransportFailuresAndLimits) {
  OAuthSpec unreachable = Spec("google");
  unreachable.TokenURL = "http://127.0.0.1:1/token";
  Result<models::OAuthTokenBundle> b = detail::exchangeOAuthToken(Context(), {}, unreachable);
  ASSERT_FALSE(b);
  EXPECT_TRUE(b.error().Text().starts_with("请求 OAuth Token 失败: POST http://127.0.0.1:1/token: "))
      << b.error().Text();

  // Larger than the 1 MiB cap.
  Answer(200, R"({"access_token":")" + std::string((1 << 20) + 16, 'a') + R"("})");
  b = detail::exchangeOAuthToken(Context(), {}, Spec("google"));
  ASSERT_FALSE(b);
  EXPECT_TRUE(b.error().Is(http::ErrResponseTooLarge())) << b.error().Text();
  EXPECT_TRUE(b.error().Text().starts_with("请求 OAuth Token 失败: ")) << b.error().Text();

  // A slow endpoint: the request's own limit, then the caller's context.
  endpoint_.SetAnswer({.status = 200, .body = R"({"access_token":"at"})", .hold = true});
  // The caller's context has no deadline here, so only the 200 ms limit of the request can end the
  // wait.
  b = detail::exchangeOAuthToken(Context(), {}, Spec("google"), {.time_limit = 200ms});
  ASSERT_FALSE(b);
  EXPECT_TRUE(b.error().Is(http::ErrTimeLimit())) << b.error().Text();
  EXPECT_TRUE(b.error().Text().starts_with("请求 OAuth Token 失败: ")) << b.error().Text();

  // Now the limit sits in the context and no time_limit is given. The error must be the context's
  // deadline and not ErrTimeLimit.
  auto timed = Context::WithTimeout(Context(), 150ms);
  b = detail::exchangeOAuthToken(timed.ctx, {}, Spec("google"));
  ASSERT_FALSE(b);
  EXPECT_TRUE(b.error().Is(ErrDeadlineExceeded())) << b.error().Text();
}

// The answer has no refresh token and no id_token, so both the refresh token and the address must
// survive from the old bundle; losing the refresh token would make the next refresh impossible.
TEST_F(TokenTest, MicrosoftRefreshKeepsWhatTheAnswerLacks) {
  Answer(200, R"({"access_token":"new-at","expires_in":3600,"scope":"narrow"})");
  models::OAuthTokenBundle old;
  old.AccessToken = "old-at";
  old.RefreshToken = "old-rt";
  old.ProviderID = "outlook";
  old.ClientID = "builtin-id";
  old.Email = "me@outlook.example";
  Result<models::OAuthTokenBundle> b = RefreshOAuthToken(Context(), old, Spec("outlook"));
  ASSERT_TRUE(b) << b.error().Text();
  EXPECT_EQ(b->AccessToken, "new-at");
  EXPECT_EQ(b->RefreshToken, "old-rt");
  EXPECT_EQ(b->Email, "me@outlook.example");
  EXPECT_EQ(b->ProviderID, "microsoft");
  // The bundle keeps the scopes that were requested, not the "narrow" scope of the answer. The
  // Google test expects the opposite.
  EXPECT_EQ(b->Scope, Spec("outlook").JoinedScopes());

  auto seen = endpoint_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Value("client_id"), "builtin-id");
  EXPECT_EQ(seen[0].Value("grant_type"), "refresh_token");
  EXPECT_EQ(seen[0].Value("refresh_token"), "old-rt");
  EXPECT_EQ(seen[0].Value("scope"), Spec("outlook").JoinedScopes());
  // With no secret in either the bundle or the spec, the field is left out and not sent empty.
  EXPECT_FALSE(seen[0].Has("client_secret"));
}

// An identifier in the bundle wins over the built-in one. The built-in secret fills a gap only
// when the identifiers agree: "builtin-id" without a secret sends "builtin-secret", "custom-id"
// without one sends none.
TEST_F(TokenTest, GoogleRefreshTakesNewValuesAndTheRightSecret) {
  const std::string id_token = MakeIDToken(R"({"email":"","preferred_username":"new@example.com"})");
  Answer(200,
         R"({"access_token":"new-at","refresh_token":"new-rt","scope":"granted","id_token":")" + id_token + R"("})");
  struct Case {
    std::string bundle_id, bundle_secret;
    std::string sent_id, sent_secret;  // empty secret: none sent
  } cases[] = {
      {"", "", "builtin-id", "builtin-secret"},  // the built-in registration
      {"builtin-id", "", "builtin-id", "builtin-secret"},
      {"builtin-id", "own-secret", "builtin-id", "own-secret"},
      {"custom-id", "", "custom-id", ""},  // never the built-in secret with another client
      {"custom-id", "custom-secret", "custom-id", "custom-secret"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle_id + "/" + c.bundle_secret);
    models::OAuthTokenBundle old;
    old.RefreshToken = "old-rt";
    old.ClientID = c.bundle_id;
    old.ClientSecret = c.bundle_secret;
    old.Email = "old@example.com";
    // Requests pile up over the loop, so each round counts from its own starting size.
    size_t before = endpoint_.Requests().size();
    // The bundle names no provider and the spec is built from an empty name, which resolves to
    // google.
    Result<models::OAuthTokenBundle> b = RefreshOAuthToken(Context(), old, Spec("", "builtin-id", "builtin-secret"));
    ASSERT_TRUE(b) << b.error().Text();
    EXPECT_EQ(b->ProviderID, "google");
    EXPECT_EQ(b->RefreshToken, "new-rt");
    EXPECT_EQ(b->Email, "new@example.com");
    EXPECT_EQ(b->Scope, "granted");
    EXPECT_EQ(b->ClientID, c.sent_id);
    EXPECT_EQ(b->ClientSecret, c.sent_secret);
    auto seen = endpoint_.Requests();
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().Value("client_id"), c.sent_id);
    EXPECT_EQ(seen.back().Has("client_secret"), !c.sent_secret.empty());
    EXPECT_EQ(seen.back().Value("client_secret"), c.sent_secret);
    EXPECT_FALSE(seen.back().Has("scope"));
  }
}

// The refresh adds no prefix of its own, so the error reads exactly as the exchange produced it.
TEST_F(TokenTest, RefreshErrorsComeBackUnchanged) {
  Answer(400, R"({"error":"invalid_grant"})");
  models::OAuthTokenBundle old;
  old.RefreshToken = "revoked";
  old.ProviderID = "google";
  Result<models::OAuthTokenBundle> b = RefreshOAuthToken(Context(), old, Spec("google"));
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().Text(), R"(OAuth Token 端点返回 400: {"error":"invalid_grant"})");

  // Neither the bundle nor the build has a client identifier.
  b = RefreshOAuthToken(Context(), old, Spec("google", ""));
  ASSERT_FALSE(b);
  EXPECT_NE(b.error().Text().find("CORVANE_OAUTH_GOOGLE_CLIENT_ID"), std::string::npos);
}

}  // namespace
}  // namespace corvane::protocols::oauth
