/*
 * Builds the sign-in settings for a provider name and checks that they hold a client identifier.
 * OAuthSpecForProvider returns a fresh OAuthSpec filled from the build settings, so a caller may
 * change its copy freely. The builders accept an empty identifier; RequireClientID is a separate
 * step, which the token refresh takes only after merging in the stored identifier.
 */
#include "protocols/oauth/oauth_spec.h"

#include "common/strings.h"
#include "common/utf8.h"
#include "protocols/oauth/build_settings.h"

namespace corvane::protocols::oauth {

std::string OAuthSpec::JoinedScopes() const { return Join(Scopes, " "); }

namespace {

OAuthSpec MicrosoftSpec() {
  OAuthSpec s;
  s.ProviderID = "microsoft";
  s.AuthURL = build::kMicrosoftAuthURL;
  s.TokenURL = build::kMicrosoftTokenURL;
  s.Scopes = {"offline_access", "openid", "email", build::kMicrosoftIMAPScope, build::kMicrosoftSMTPScope};
  // Microsoft registers loopback redirect URIs under the name localhost.
  s.RedirectHost = "localhost";
  // ClientSecret stays empty here, so a refresh sends client_secret only when the stored bundle
  // brings one.
  s.ClientID = build::kMicrosoftClientID;
  s.ExtraAuthParams = {{"prompt", "select_account"}};
  s.ClientIDSetting = "CORVANE_OAUTH_MICROSOFT_CLIENT_ID";
  return s;
}

OAuthSpec GoogleSpec() {
  OAuthSpec s;
  s.ProviderID = "google";
  s.AuthURL = build::kGoogleAuthURL;
  s.TokenURL = build::kGoogleTokenURL;
  s.Scopes = {"openid", "email", "profile", build::kGoogleMailScope};
  s.RedirectHost = "127.0.0.1";
  s.ClientID = build::kGoogleClientID;
  s.ClientSecret = build::kGoogleClientSecret;
  // offline access with consent: Google issues a refresh token only then.
  s.ExtraAuthParams = {{"access_type", "offline"}, {"prompt", "consent"}};
  s.ClientIDSetting = "CORVANE_OAUTH_GOOGLE_CLIENT_ID";
  return s;
}

}  // namespace

OAuthSpec OAuthSpecForProvider(std::string_view provider) {
  std::string name = ToLower(provider);
  // The lowered name must match whole: "Outlook" gives Microsoft's settings, "outlook.com" falls
  // through to Google's.
  if (name == "live" || name == "hotmail" || name == "outlook" || name == "microsoft") return MicrosoftSpec();
  return GoogleSpec();
}

Status RequireClientID(const OAuthSpec& spec) {
  // An identifier made of blanks counts as missing; spec itself is not trimmed.
  if (!TrimSpace(spec.ClientID).empty()) return Ok();
  std::string setting = spec.ClientIDSetting.empty() ? std::string("client_id") : spec.ClientIDSetting;
  return Fail("OAuth 客户端 ID 未配置: 请在构建时设置 " + setting);
}

}  // namespace corvane::protocols::oauth
