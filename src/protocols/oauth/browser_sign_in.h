// The first sign-in: the authorisation code flow with PKCE in the user's
// browser, with a short-lived HTTP server on 127.0.0.1 that receives the
// browser's redirect.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "common/context.h"
#include "common/error.h"
#include "models/records.h"
#include "protocols/oauth/oauth_spec.h"
#include "protocols/oauth/token_exchange.h"

namespace corvane::protocols::oauth {

struct SignInOptions {
  // How long the user has to finish in the browser.
  std::chrono::milliseconds callback_wait = std::chrono::seconds(180);
  TokenRequestOptions token;
};

// Opens the authorisation address in the user's browser and returns once the
// browser has been started (not when the user is done). The protocol floor
// does not reach the operating system itself: the application hands in its
// URL opener (os::OpenSystemURL); tests hand in the same or a fake.
using OpenBrowserFn = std::function<Status(std::string_view url)>;

// Signs in with the provider's settings. A client identifier that is not blank
// after trimming replaces the built-in one, and the trimmed secret then
// replaces the built-in secret even when empty. Without any client identifier
// it fails, naming the build setting, before a browser opens; an opener that
// fails (or none given) gives "无法打开系统浏览器: <cause>".
Result<models::OAuthTokenBundle> AuthorizeWithBrowser(const Context& ctx, std::string_view provider,
                                                      std::string_view client_id, std::string_view client_secret,
                                                      const OpenBrowserFn& open_browser);

// The same with the provider's settings given (own endpoints, shorter waits).
Result<models::OAuthTokenBundle> AuthorizeWithBrowser(const Context& ctx, OAuthSpec spec, std::string_view client_id,
                                                      std::string_view client_secret, const OpenBrowserFn& open_browser,
                                                      const SignInOptions& opts = {});

}  // namespace corvane::protocols::oauth
