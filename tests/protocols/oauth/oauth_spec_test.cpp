/*
 * Checks the provider settings, the client identifier check and the reading of an address from an
 * ID token without starting an endpoint. A name is first turned into an OAuthSpec. Tests then
 * compare its fields, or blank its ClientID to see RequireClientID refuse it. The token cases feed
 * hand-made JWT text to extractEmailFromJWT, where an empty result stands for anything unreadable.
 */
#include "protocols/oauth/oauth_spec.h"

#include <gtest/gtest.h>

#include "protocols/oauth/token_exchange.h"
#include "support/fake_token_endpoint.h"

namespace corvane::protocols::oauth {
namespace {

using corvane::testing::MakeIDToken;

// Matching ignores case, and a name that is unknown or empty falls back to google instead of
// failing.
TEST(OAuthSpecForProvider, NamesChooseTheProvider) {
  struct Case {
    const char* name;
    const char* provider;
  } cases[] = {
      {"microsoft", "microsoft"}, {"OUTLOOK", "microsoft"}, {"Hotmail", "microsoft"}, {"live", "microsoft"},
      {"gmail", "google"},        {"google", "google"},     {"custom", "google"},     {"", "google"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OAuthSpecForProvider(c.name).ProviderID, c.provider);
  }
}

TEST(OAuthSpecForProvider, SettingsOfEachProvider) {
  OAuthSpec ms = OAuthSpecForProvider("microsoft");
  EXPECT_EQ(ms.AuthURL, "https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
  EXPECT_EQ(ms.TokenURL, "https://login.microsoftonline.com/common/oauth2/v2.0/token");
  EXPECT_EQ(ms.JoinedScopes(),
            "offline_access openid email https://outlook.office.com/IMAP.AccessAsUser.All "
            "https://outlook.office.com/SMTP.Send");
  EXPECT_EQ(ms.RedirectHost, "localhost");
  EXPECT_TRUE(ms.ClientSecret.empty());
  // Comparing the whole container makes an extra parameter fail the test as well as a missing one.
  EXPECT_EQ(ms.ExtraAuthParams, (decltype(ms.ExtraAuthParams){{"prompt", "select_account"}}));

  OAuthSpec g = OAuthSpecForProvider("google");
  EXPECT_EQ(g.AuthURL, "https://accounts.google.com/o/oauth2/v2/auth");
  EXPECT_EQ(g.TokenURL, "https://oauth2.googleapis.com/token");
  EXPECT_EQ(g.JoinedScopes(), "openid email profile https://mail.google.com/");
  EXPECT_EQ(g.RedirectHost, "127.0.0.1");
  EXPECT_EQ(g.ExtraAuthParams, (decltype(g.ExtraAuthParams){{"access_type", "offline"}, {"prompt", "consent"}}));
}

TEST(RequireClientID, NamesTheBuildSetting) {
  OAuthSpec g = OAuthSpecForProvider("google");
  // An identifier made of blanks only counts as missing, just like an empty one.
  g.ClientID = " \t";
  Status st = RequireClientID(g);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "OAuth 客户端 ID 未配置: 请在构建时设置 CORVANE_OAUTH_GOOGLE_CLIENT_ID");
  // The alias "outlook" must still lead to the MICROSOFT setting, so the message follows the
  // resolved provider and not the name passed in.
  OAuthSpec ms = OAuthSpecForProvider("outlook");
  ms.ClientID.clear();
  EXPECT_NE(RequireClientID(ms).error().Text().find("CORVANE_OAUTH_MICROSOFT_CLIENT_ID"), std::string::npos);
  ms.ClientID = "app";
  EXPECT_TRUE(RequireClientID(ms));
}

// An empty email falls through to preferred_username, but an email of the wrong type (42) yields
// nothing even though preferred_username is present. The payload must be unpadded Base64url
// holding a JSON object, so an array gives an empty result too.
TEST(ExtractEmailFromJWT, ReadsOnlyAWellFormedPayload) {
  const std::string good_payload = base64::Encode(R"({"email":"a@example.com"})", base64::Alphabet::kURL, false);
  struct Case {
    std::string token;
    std::string email;
  } cases[] = {
      {MakeIDToken(R"({"email":"a@example.com","preferred_username":"p@example.com"})"), "a@example.com"},
      {MakeIDToken(R"({"email":"","preferred_username":"p@example.com"})"), "p@example.com"},
      {MakeIDToken(R"({"preferred_username":"p@example.com","name":"P"})"), "p@example.com"},
      {MakeIDToken(R"({"sub":"123"})"), ""},
      {"header." + good_payload, "a@example.com"},  // two parts are enough
      {good_payload, ""},                           // one part
      {"", ""},
      {"h.!!!.s", ""},  // not Base64url
      {"h." + base64::Encode(R"({"email":"a@example.com"})", base64::Alphabet::kURL, true) + ".s", ""},  // padded
      {MakeIDToken("not json"), ""},
      {MakeIDToken(R"(["a@example.com"])"), ""},
      {MakeIDToken(R"({"email":42,"preferred_username":"p@example.com"})"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(detail::extractEmailFromJWT(c.token), c.email);
  }
}

}  // namespace
}  // namespace corvane::protocols::oauth
