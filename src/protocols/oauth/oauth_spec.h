// The OAuth 2.0 settings of the two providers that sign in with tokens.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace corvane::protocols::oauth {

struct OAuthSpec {
  std::string ProviderID;  // "microsoft" or "google"
  std::string AuthURL;     // authorisation endpoint
  std::string TokenURL;    // token endpoint
  std::vector<std::string> Scopes;
  std::string RedirectHost;  // host named in the loopback redirect URI
  std::string ClientID;
  std::string ClientSecret;  // empty for public clients
  std::vector<std::pair<std::string, std::string>> ExtraAuthParams;
  // The build setting that supplies ClientID, named when it is missing.
  std::string ClientIDSetting;

  // The scopes joined with single blanks, as the scope parameter carries them.
  std::string JoinedScopes() const;
};

// The provider's settings: "live", "hotmail", "outlook" and "microsoft" (in
// any case) give Microsoft's, every other name (the empty one too) Google's.
OAuthSpec OAuthSpecForProvider(std::string_view provider);

// An error naming the build setting when spec has no client identifier.
Status RequireClientID(const OAuthSpec& spec);

}  // namespace corvane::protocols::oauth
