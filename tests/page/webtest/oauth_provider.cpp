/*
 * Plays an OAuth authorisation server on a loopback port, so that a sign-in with a code and PKCE
 * runs through three handlers. A request that /authorize accepts is kept as a Grant in asked under
 * a random id; /approve moves it to codes under a new code and redirects the browser; /token takes
 * the code out and compares redirect URI and verifier with it. The handlers share one State
 * through a raw pointer, with a mutex over the two maps. Start fills in tokens, callback and
 * routes before it starts the server, because the handlers read these without the lock.
 */
#include "webtest/oauth_provider.h"

#include <openssl/evp.h>

#include <map>
#include <mutex>

#include "common/base64.h"
#include "common/json.h"
#include "common/random.h"
#include "protocols/http/form.h"
#include "support/fake_token_endpoint.h"
#include "support/loopback_http_server.h"

namespace corvane::webtest {
namespace {

constexpr const char* kClientID = "corvane-webtest-client";
constexpr const char* kHTMLType = "text/html; charset=utf-8";

// The S256 transform of PKCE: the 32-byte SHA-256 digest of the verifier as unpadded base64url, 43
// characters. Token compares the result as text with the stored challenge, so a different alphabet
// or a trailing '=' would fail a correct verifier.
std::string ChallengeOf(std::string_view verifier) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(verifier.data(), verifier.size(), md, &len, EVP_sha256(), nullptr);
  return base64::Encode(std::string_view(reinterpret_cast<const char*>(md), len), base64::Alphabet::kURL, false);
}

// A native app's redirect URI on the loopback interface (RFC 8252 7.3),
// the only kind this provider sends a code to.
bool LoopbackCallback(std::string_view uri) {
  for (std::string_view host : {"http://127.0.0.1:", "http://localhost:"}) {
    if (!uri.starts_with(host)) continue;
    std::string_view rest = uri.substr(host.size());
    // The index of the first non-digit is also the number of port digits: "8080/callback" gives 4
    // and leaves "/callback". 0 means that there is no port, npos that nothing follows it. The
    // rest must match exactly, so an accepted URI has no query and Approve can append its own "?".
    const size_t digits = rest.find_first_not_of("0123456789");
    return digits > 0 && digits != std::string_view::npos && rest.substr(digits) == "/callback";
  }
  return false;
}

// Inserts title and body as they are, so callers pass finished HTML.
std::string Page(std::string_view title, std::string_view body) {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + std::string(title) +
         "</title><style>body{font:15px sans-serif;max-width:460px;margin:72px auto;color:#222}"
         "button{font-size:15px;padding:8px 28px}</style></head><body>" +
         std::string(body) + "</body></html>";
}

}  // namespace

struct OAuthProvider::State {
  // What an accepted request asked for. Token compares redirect_uri and challenge at the exchange;
  // state is just handed back in Approve's redirect.
  struct Grant {
    std::string redirect_uri;
    std::string state;
    std::string challenge;
  };

  Tokens tokens;
  std::function<void(std::string)> record;
  // Guards asked and codes. tokens and record are set in Start before the server runs and are only
  // read after that.
  std::mutex mu;
  std::map<std::string, Grant> asked;     // by request id, until allowed
  std::map<std::string, Grant> codes;     // by code, until exchanged once
  testing::LoopbackHttpServer server;     // last: stopped before the rest goes

  // An empty error means that the request succeeded. Token calls this after it has let go of mu,
  // so a slow callback does not hold up handlers that wait for the maps.
  void Record(std::string_view grant, std::string_view error) {
    JsonWriter w;
    w.BeginObject().Member("grant", grant).Member("ok", error.empty()).MemberOmitEmpty("error", error).EndObject();
    if (record) record(w.Take());
  }

  // Both grant types get this same answer. A renewal therefore returns the refresh token it was
  // asked with, and that token stays good for the next renewal.
  std::string TokenAnswer() const {
    JsonWriter w;
    w.BeginObject()
        .Member("access_token", tokens.access_token)
        .Member("token_type", "Bearer")
        .Member("expires_in", 3600)
        .Member("refresh_token", tokens.refresh_token)
        .Member("id_token", testing::MakeIDToken("{\"email\":\"" + tokens.email + "\"}"))
        .EndObject();
    return w.Take();
  }

  void Authorize(const httplib::Request& req, httplib::Response& res) {
    // Shows the reason on a page with status 400 instead of redirecting, and leaves asked
    // untouched. The redirect URI may be the very thing refused, so an error is not sent to it.
    auto refuse = [&](const std::string& why) {
      res.status = 400;
      res.set_content(Page("Refused", "<h1>Refused</h1><p>" + why + "</p>"), kHTMLType);
    };
    if (req.get_param_value("client_id") != kClientID) return refuse("unknown client");
    if (req.get_param_value("response_type") != "code") return refuse("response_type must be code");
    if (!LoopbackCallback(req.get_param_value("redirect_uri"))) return refuse("redirect_uri is not a loopback callback");
    if (req.get_param_value("code_challenge_method") != "S256" || req.get_param_value("code_challenge").empty()) {
      return refuse("an S256 code challenge is required");
    }
    if (req.get_param_value("state").empty()) return refuse("state is required");
    // The form carries just this id in its hidden "request" field. Redirect URI, state and
    // challenge stay in asked, where Approve finds them again.
    const std::string id = RandomHex(16);
    {
      std::lock_guard lock(mu);
      asked[id] = Grant{req.get_param_value("redirect_uri"), req.get_param_value("state"),
                        req.get_param_value("code_challenge")};
    }
    res.set_content(Page("Sign in", std::string("<h1>Corvane test provider</h1><p class=\"who\">") + tokens.email +
                                        "</p><p>" + kClientID +
                                        " asks to read and send your mail.</p><form method=\"post\" "
                                        "action=\"/approve\"><input type=\"hidden\" name=\"request\" value=\"" +
                                        id + "\"><button type=\"submit\" id=\"allow\">Allow</button></form>"),
                    kHTMLType);
  }

  void Approve(const httplib::Request& req, httplib::Response& res) {
    // A copy, since the map entry is erased under the lock and the redirect is built after the
    // lock is released.
    Grant grant;
    const std::string code = RandomHex(16);
    {
      std::lock_guard lock(mu);
      auto it = asked.find(req.get_param_value("request"));
      if (it == asked.end()) {
        res.status = 400;
        res.set_content(Page("Refused", "<h1>Refused</h1><p>no such request</p>"), kHTMLType);
        return;
      }
      grant = it->second;
      // Taken out as the code is stored, under one lock, so a request yields one code at most: a
      // second click on Allow gets "no such request".
      asked.erase(it);
      codes[code] = grant;
    }
    res.set_redirect(grant.redirect_uri + "?" + protocols::http::EncodeForm({{"code", code}, {"state", grant.state}}),
                     302);
  }

  void Token(const httplib::Request& req, httplib::Response& res) {
    const std::string grant_type = req.get_param_value("grant_type");
    // Stays empty while the request is good. Otherwise it holds an OAuth error code, with ": " and
    // a detail where there is more to say.
    std::string error;
    if (req.get_param_value("client_id") != kClientID) {
      error = "invalid_client";
    } else if (grant_type == "authorization_code") {
      // Finding and erasing happen under one lock, so two requests with the same code cannot both
      // find it.
      std::lock_guard lock(mu);
      auto it = codes.find(req.get_param_value("code"));
      if (it == codes.end()) {
        error = "invalid_grant: unknown or used code";
      } else {
        // Copied first, because erase invalidates the iterator and the checks below still need the
        // values.
        const Grant grant = it->second;
        codes.erase(it);  // one exchange, right or wrong
        if (req.get_param_value("redirect_uri") != grant.redirect_uri) {
          error = "invalid_grant: redirect_uri differs";
        } else if (ChallengeOf(req.get_param_value("code_verifier")) != grant.challenge) {
          error = "invalid_grant: code_verifier does not match the challenge";
        }
      }
    } else if (grant_type == "refresh_token") {
      if (req.get_param_value("refresh_token") != tokens.refresh_token) error = "invalid_grant: unknown refresh token";
    } else {
      error = "unsupported_grant_type";
    }
    Record(grant_type, error);
    if (!error.empty()) {
      JsonWriter w;
      // "invalid_grant: unknown or used code" is cut at the colon to "invalid_grant". Without a
      // colon find returns npos, and substr keeps the whole text, as for "invalid_client".
      w.BeginObject().Member("error", error.substr(0, error.find(':'))).Member("error_description", error).EndObject();
      res.status = 400;
      res.set_content(w.Take(), "application/json");
      return;
    }
    res.set_content(TokenAnswer(), "application/json");
  }
};

OAuthProvider::OAuthProvider(std::unique_ptr<State> state) : state_(std::move(state)) {}
OAuthProvider::~OAuthProvider() = default;

Result<std::unique_ptr<OAuthProvider>> OAuthProvider::Start(Tokens tokens, std::function<void(std::string)> record) {
  auto state = std::make_unique<State>();
  // The port is already known once State is built, ahead of server.Start(), so this failure is
  // reported before any route is set.
  if (state->server.port() <= 0) return Fail("oauth provider: no free loopback port");
  state->tokens = std::move(tokens);
  state->record = std::move(record);
  // Stays valid when the unique_ptr is moved into the provider below, since the State itself does
  // not move.
  State* s = state.get();
  httplib::Server& http = s->server.server();
  http.Get("/authorize", [s](const httplib::Request& req, httplib::Response& res) { s->Authorize(req, res); });
  http.Post("/approve", [s](const httplib::Request& req, httplib::Response& res) { s->Approve(req, res); });
  http.Post("/token", [s](const httplib::Request& req, httplib::Response& res) { s->Token(req, res); });
  s->server.Start();
  return std::unique_ptr<OAuthProvider>(new OAuthProvider(std::move(state)));
}

protocols::oauth::OAuthSpec OAuthProvider::Spec(std::string_view provider) const {
  protocols::oauth::OAuthSpec spec = protocols::oauth::OAuthSpecForProvider(provider);
  spec.AuthURL = state_->server.URL("/authorize");
  spec.TokenURL = state_->server.URL("/token");
  spec.ClientID = kClientID;
  // Token goes by client_id and the PKCE verifier and does not look at a secret.
  spec.ClientSecret.clear();
  return spec;
}

std::string OAuthProvider::Json() const {
  JsonWriter w;
  w.BeginObject()
      .Member("authURL", state_->server.URL("/authorize"))
      .Member("tokenURL", state_->server.URL("/token"))
      .Member("clientId", kClientID)
      .Member("accessToken", state_->tokens.access_token)
      .Member("refreshToken", state_->tokens.refresh_token)
      .Member("email", state_->tokens.email)
      .EndObject();
  return w.Take();
}

}  // namespace corvane::webtest
