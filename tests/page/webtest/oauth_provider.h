// The OAuth provider of corvane-webtest --oauth-provider: an authorisation
// page and a token endpoint on 127.0.0.1 that a page test signs in against
// with the real browser, so that the application's browser sign-in runs
// whole without leaving the machine.
//
// The authorisation page names the client and the signed-in address and has
// one button, "Allow". Allowing sends the browser to the request's redirect
// URI with the state and a one-time code bound to the client, the redirect
// URI and the PKCE challenge; the page refuses a request whose redirect URI
// is not a loopback /callback address or that lacks an S256 challenge. The
// token endpoint checks code, client, redirect URI and verifier (RFC 6749
// 4.1.3, RFC 7636 4.6) before it answers with the tokens and an ID token
// naming the address, and renews for the refresh token it issued.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "protocols/oauth/oauth_spec.h"

namespace corvane::webtest {

class OAuthProvider {
 public:
  struct Tokens {
    std::string access_token;  // what the mail servers take as the bearer token
    std::string refresh_token;
    std::string email;  // the ID token's address
  };
  // record gets one JSON object for each token request:
  // {"grant": "authorization_code" | "refresh_token" | ..., "ok": bool,
  //  "error": "..."} (error only when refused).
  static Result<std::unique_ptr<OAuthProvider>> Start(Tokens tokens, std::function<void(std::string)> record);
  ~OAuthProvider();
  OAuthProvider(const OAuthProvider&) = delete;
  OAuthProvider& operator=(const OAuthProvider&) = delete;

  // The provider's settings for a provider name (Google's or Microsoft's:
  // scopes, redirect host, extra parameters) with this provider's endpoints
  // and client in place of the build's.
  protocols::oauth::OAuthSpec Spec(std::string_view provider) const;

  // The hello line's "oauth" member: {"authURL", "tokenURL", "clientId",
  // "accessToken", "refreshToken", "email"}.
  std::string Json() const;

 private:
  struct State;
  explicit OAuthProvider(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace corvane::webtest
