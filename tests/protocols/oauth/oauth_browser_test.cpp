/*
 * Runs complete browser sign-ins on the loopback: the code under test opens a URL, a fake xdg-open
 * plays the browser, and a local endpoint answers the token request. A test typically sets the
 * endpoint's answer and writes the browser's plan, calls AuthorizeWithBrowser, then compares the
 * bundle or error with what both ends recorded. Test and browser are separate processes that meet
 * through files: plan goes in, auth_url and results come back, and the helpers wait for those. A
 * file left by one sign-in has to be removed before a second one in the same test is checked.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "common/json.h"
#include "common/strings.h"
#include "os/open_url.h"
#include "protocols/oauth/browser_sign_in.h"
#include "support/fake_token_endpoint.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvane::protocols::oauth {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using corvane::testing::FakeTokenEndpoint;
using corvane::testing::MakeIDToken;
using corvane::testing::ReadFile;
using corvane::testing::TempDir;
using corvane::testing::WriteFile;

// The expected page is spelled out here and compared byte for byte, so a change to its text has to
// be made here too, along with the 219 bytes checked below. That number counts UTF-8 bytes, not
// characters.
constexpr const char* kSuccessPage =
    "<html><body style='font-family:Segoe UI,Microsoft YaHei UI,sans-serif;text-align:center;padding:56px;'>"
    "<h2>Corvane 授权成功 ✓</h2><p>您现在可以关闭此浏览器标签页并返回 Corvane。</p></body></html>";

// Computes the S256 challenge of PKCE independently of the code under test: SHA-256, then base64
// in the URL alphabet without padding. The 32 digest bytes give 43 characters.
std::string Base64URLSHA256(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
  return base64::Encode(std::string_view(reinterpret_cast<const char*>(md), len), base64::Alphabet::kURL, false);
}

// The query of url as (name, value) pairs in their order, decoded.
std::vector<std::pair<std::string, std::string>> QueryOf(const std::string& url) {
  std::vector<std::pair<std::string, std::string>> out;
  auto q = url.find('?');
  if (q == std::string::npos) return out;
  // Splits before decoding, so that an encoded "&" or "=" inside a value doesn't break it apart.
  for (const std::string& part : Split(url.substr(q + 1), "&")) {
    auto eq = part.find('=');
    // Without "=", eq is npos: the whole part becomes the name and the value is empty. The true
    // argument also turns "+" into a blank, which form-encoded scopes need.
    out.emplace_back(httplib::detail::decode_url(part.substr(0, eq), true),
                     eq == std::string::npos ? "" : httplib::detail::decode_url(part.substr(eq + 1), true));
  }
  return out;
}

// The first match counts. A missing parameter and an empty one both give an empty string, so a
// test that must tell them apart has to look at QueryOf.
std::string Param(const std::string& url, const std::string& name) {
  for (const auto& [k, v] : QueryOf(url)) {
    if (k == name) return v;
  }
  return {};
}

int PortOf(const std::string& redirect_uri) {
  auto colon = redirect_uri.rfind(':');
  return std::stoi(redirect_uri.substr(colon + 1));
}

// Plays the browser with a fake xdg-open first on PATH (fake_browser.py),
// started by the application's own opener, against a loopback token endpoint.
class BrowserSignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "browser");
    const std::string script = std::string(CORVANE_SOURCE_DIR) + "/tests/support/fake_browser.py";
    // The wrapper passes on the directory for the exchanged files and the URL it was opened with.
    // The interpreter is given by its full path, so the changed PATH doesn't matter for it.
    WriteFile(dir_ / "bin" / "xdg-open",
              "#!/bin/sh\nexec /usr/bin/python3 '" + script + "' '" + (dir_ / "browser").string() + "' \"$1\"\n");
    // Without the execute permission the search along PATH would pass over this file and could
    // start the real opener.
    fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    env_.Set("PATH", (dir_ / "bin").string() + ":" + (path ? path : ""));
  }

  // One line per callback. Tests write {state} where the browser must put the state of the URL it
  // was given, as that value isn't known beforehand. Call this before the sign-in starts.
  void Plan(const std::vector<std::string>& steps) { WriteFile(dir_ / "browser" / "plan", Join(steps, "\n") + "\n"); }

  // Keeps the provider's own scopes and rules but swaps in a local token endpoint and known
  // credentials. Just the Google form gets a secret, which lets the Microsoft test check that none
  // is sent.
  OAuthSpec Spec(const char* provider) {
    OAuthSpec s = OAuthSpecForProvider(provider);
    s.AuthURL = "https://accounts.example/o/authorize";
    s.TokenURL = endpoint_.URL();
    s.ClientID = "builtin-id";
    s.ClientSecret = s.ProviderID == "google" ? "builtin-secret" : "";
    return s;
  }

  // A file the fake browser writes whole, once it is there ("" after 5 s).
  std::string WaitBrowserFile(const char* name) {
    auto until = std::chrono::steady_clock::now() + 5s;
    while (!fs::exists(dir_ / "browser" / name)) {
      if (std::chrono::steady_clock::now() > until) return {};
      std::this_thread::sleep_for(5ms);
    }
    return ReadFile(dir_ / "browser" / name);
  }
  // What the browser got for each step of its plan.
  std::vector<Json> BrowserResults() {
    // Waits for the file because a sign-in can return before the browser has noted the last
    // answer. A line that isn't JSON is skipped, so callers check the count before they index.
    std::vector<Json> out;
    for (const std::string& line : Split(WaitBrowserFile("results"), "\n")) {
      if (line.empty()) continue;
      Result<Json> j = ParseJson(line);
      if (j) out.push_back(*j);
    }
    return out;
  }

  // Nothing listens on the callback port any more.
  static void ExpectCallbackServerGone(const std::string& auth_url) {
    httplib::Client cli("127.0.0.1", PortOf(Param(auth_url, "redirect_uri")));
    cli.set_connection_timeout(1, 0);
    EXPECT_FALSE(cli.Get("/callback"));
  }

  // The 10 s default is well above what a test that gets its callback needs; the timeout test
  // passes a short wait instead.
  SignInOptions Options(std::chrono::milliseconds wait = 10s) {
    SignInOptions o;
    o.callback_wait = wait;
    return o;
  }

  TempDir dir_;
  corvane::testing::ScopedEnv env_;
  FakeTokenEndpoint endpoint_;
};

TEST_F(BrowserSignInTest, GoogleSignInWithPKCE) {
  endpoint_.SetAnswer({.status = 200,
                       .body = R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3599,)"
                               R"("token_type":"Bearer","id_token":")" +
                               MakeIDToken(R"({"email":"user@gmail.example"})") + R"("})"});
  Plan({"state={state}&code=auth-code%2F1&scope=x"});
  // The two empty strings mean that the user gave no client of their own, so the built-in
  // identifier and secret must appear in the bundle and in the token request.
  Result<models::OAuthTokenBundle> b = AuthorizeWithBrowser(Context(), Spec("google"), "", "", os::OpenSystemURL, Options());
  ASSERT_TRUE(b) << b.error().Text();
  EXPECT_EQ(b->AccessToken, "at-1");
  EXPECT_EQ(b->RefreshToken, "rt-1");
  EXPECT_EQ(b->Email, "user@gmail.example");
  EXPECT_EQ(b->ProviderID, "google");
  EXPECT_EQ(b->ClientID, "builtin-id");
  EXPECT_EQ(b->ClientSecret, "builtin-secret");

  // The authorisation URL: the endpoint, then every parameter in name order.
  const std::string auth_url = WaitBrowserFile("auth_url");
  ASSERT_TRUE(auth_url.starts_with("https://accounts.example/o/authorize?")) << auth_url;
  std::vector<std::string> names;
  for (const auto& [k, v] : QueryOf(auth_url)) names.push_back(k);
  // Vectors compare in order, so this checks the sorting and also that no parameter is extra or
  // repeated.
  EXPECT_EQ(names, (std::vector<std::string>{"access_type", "client_id", "code_challenge", "code_challenge_method",
                                             "prompt", "redirect_uri", "response_type", "scope", "state"}));
  EXPECT_EQ(Param(auth_url, "access_type"), "offline");
  EXPECT_EQ(Param(auth_url, "prompt"), "consent");
  EXPECT_EQ(Param(auth_url, "client_id"), "builtin-id");
  EXPECT_EQ(Param(auth_url, "response_type"), "code");
  EXPECT_EQ(Param(auth_url, "scope"), "openid email profile https://mail.google.com/");
  EXPECT_EQ(Param(auth_url, "code_challenge_method"), "S256");
  const std::string redirect_uri = Param(auth_url, "redirect_uri");
  EXPECT_TRUE(redirect_uri.starts_with("http://127.0.0.1:") && redirect_uri.ends_with("/callback")) << redirect_uri;
  // 22 characters is the length of 16 bytes in unpadded base64; the 43 of the challenge and the
  // verifier match 32 bytes.
  EXPECT_EQ(Param(auth_url, "state").size(), 22u);
  const std::string challenge = Param(auth_url, "code_challenge");
  EXPECT_EQ(challenge.size(), 43u);

  // The code exchange proves the verifier behind the challenge.
  auto seen = endpoint_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Value("grant_type"), "authorization_code");
  // The plan sent auth-code%2F1. The callback must decode it, and the token request must encode it
  // again, so that the endpoint reads the slash.
  EXPECT_EQ(seen[0].Value("code"), "auth-code/1");
  // OAuth requires the exchange to repeat the redirect URI of the authorisation request exactly,
  // port included.
  EXPECT_EQ(seen[0].Value("redirect_uri"), redirect_uri);
  EXPECT_EQ(seen[0].Value("client_id"), "builtin-id");
  EXPECT_EQ(seen[0].Value("client_secret"), "builtin-secret");
  const std::string verifier = seen[0].Value("code_verifier");
  EXPECT_EQ(verifier.size(), 43u);
  // Hashing the verifier seen by the endpoint must give the challenge seen by the browser, which
  // ties the two requests to the same sign-in.
  EXPECT_EQ(Base64URLSHA256(verifier), challenge);

  std::vector<Json> results = BrowserResults();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["status"], 200);
  EXPECT_EQ(results[0]["type"], "text/html; charset=utf-8");
  EXPECT_EQ(results[0]["body"], kSuccessPage);
  EXPECT_EQ(std::string(kSuccessPage).size(), 219u);
  ExpectCallbackServerGone(auth_url);
}

TEST_F(BrowserSignInTest, BadCallbacksKeepWaitingUntilAGoodOne) {
  endpoint_.SetAnswer({.status = 200, .body = R"({"access_token":"at"})"});
  // The first three callbacks each get a 400 and leave the listener waiting; the fourth ends the
  // sign-in. In the third the state is right but the code is empty, which is answered like a
  // missing one.
  Plan({
      "state=forged&code=evil",
      "code=no-state",
      "state={state}&state=forged&code=",  // the first state counts; then no code
      "state={state}&code=good",
  });
  Result<models::OAuthTokenBundle> b = AuthorizeWithBrowser(Context(), Spec("google"), "", "", os::OpenSystemURL, Options());
  ASSERT_TRUE(b) << b.error().Text();
  auto seen = endpoint_.Requests();
  // One request shows that the rejected callbacks didn't reach the token endpoint, not even the
  // one that carried a code.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Value("code"), "good");

  std::vector<Json> results = BrowserResults();
  ASSERT_EQ(results.size(), 4u);
  const char* want[][2] = {{"400", "Invalid OAuth state"},
                           {"400", "Invalid OAuth state"},
                           {"400", "Missing OAuth authorization code"},
                           {"200", kSuccessPage}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::to_string(results[i]["status"].get<int>()), want[i][0]);
    EXPECT_EQ(results[i]["body"], want[i][1]);
  }
  EXPECT_EQ(results[0]["type"], "text/plain; charset=utf-8");
}

TEST_F(BrowserSignInTest, ProviderErrorsEndTheSignIn) {
  struct Case {
    std::string step;
    std::string error;
    std::string shown;  // inside the page, HTML-escaped
  } cases[] = {
      {"state={state}&error=access_denied", "OAuth 授权失败: access_denied", "access_denied"},
      // The error wins over a code, and reaches the page escaped.
      {"state={state}&code=c&error=%3Cb%3E%27x%27%22%26", "OAuth 授权失败: <b>'x'\"&",
       "&lt;b&gt;&#39;x&#39;&#34;&amp;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    // Otherwise the second row would find the file of the first and read the old answer at once.
    fs::remove(dir_ / "browser" / "results");
    Plan({c.step});
    Result<models::OAuthTokenBundle> b = AuthorizeWithBrowser(Context(), Spec("google"), "", "", os::OpenSystemURL, Options());
    ASSERT_FALSE(b);
    // The error keeps the decoded text as it came, while the page gets the escaped form: a "<"
    // stays in the error and becomes "&lt;" in the HTML.
    EXPECT_EQ(b.error().Text(), c.error);
    std::vector<Json> results = BrowserResults();
    ASSERT_EQ(results.size(), 1u);
    // The browser gets 200 although the sign-in failed, since the callback itself was handled and
    // the page explains the outcome.
    EXPECT_EQ(results[0]["status"], 200);
    EXPECT_EQ(results[0]["type"], "text/html; charset=utf-8");
    EXPECT_EQ(
        results[0]["body"],
        "<html><body style='font-family:sans-serif;text-align:center;padding:48px;'><h2>授权已取消或失败</h2><p>" +
            c.shown + "</p><p>您可以关闭此标签页并返回 Corvane。</p></body></html>");
  }
  EXPECT_TRUE(endpoint_.Requests().empty());
}

TEST_F(BrowserSignInTest, NoCallbackTimesOut) {
  Plan({});
  Result<models::OAuthTokenBundle> b = AuthorizeWithBrowser(Context(), Spec("google"), "", "", os::OpenSystemURL, Options(300ms));
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().Text(), "OAuth 浏览器授权超时");
  // The text is the same for a timeout and for a caller giving up; the cause inside the error is
  // what tells them apart, here the deadline and below the cancellation.
  EXPECT_TRUE(b.error().Is(ErrDeadlineExceeded()));
  ExpectCallbackServerGone(WaitBrowserFile("auth_url"));

  // The caller giving up ends the wait the same way.
  fs::remove(dir_ / "browser" / "auth_url");
  auto [ctx, cancel] = Context::WithCancel(Context());
  std::thread giver_up([&, cancel = cancel] {
    // Waits until the browser has its URL, so the cancellation falls into the wait for the
    // callback. If the URL doesn't come within 5 s nothing is cancelled, and the check for the
    // cancellation then fails.
    if (!WaitBrowserFile("auth_url").empty()) cancel();
  });
  b = AuthorizeWithBrowser(ctx, Spec("google"), "", "", os::OpenSystemURL, Options(10s));
  giver_up.join();
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().Text(), "OAuth 浏览器授权超时");
  EXPECT_TRUE(b.error().Is(ErrCanceled()));

  // A caller that gave up before the start gets no browser at all.
  fs::remove(dir_ / "browser" / "auth_url");
  // Uses the context that was cancelled above, so it has ended before the call.
  b = AuthorizeWithBrowser(ctx, Spec("google"), "", "", os::OpenSystemURL, Options(10s));
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().Text(), "OAuth 浏览器授权超时");
  EXPECT_FALSE(fs::exists(dir_ / "browser" / "auth_url"));
  EXPECT_TRUE(endpoint_.Requests().empty());
}

// A client that sends its request one byte at a time keeps its connection
// busy for as long as it likes; the sign-in still ends soon after the callback.
TEST_F(BrowserSignInTest, SlowClientDoesNotHoldTheSignIn) {
  endpoint_.SetAnswer({.status = 200, .body = R"({"access_token":"at"})"});
  Plan({});
  // The sign-in blocks, so it runs on its own thread while the test acts as the browser. The plan
  // is empty, so the fake browser makes no callback itself.
  auto signing_in = std::async(std::launch::async, [&] {
    return AuthorizeWithBrowser(Context(), Spec("google"), "", "", os::OpenSystemURL, Options());
  });
  const std::string auth_url = WaitBrowserFile("auth_url");
  ASSERT_FALSE(auth_url.empty());
  const int port = PortOf(Param(auth_url, "redirect_uri"));

  std::atomic<bool> done{false};
  std::thread dripper([&] {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // The request line is left open, with no end to its query, so the server can't finish
      // reading this request while bytes keep coming.
      const std::string head = "GET /callback?pad=";
      (void)!send(fd, head.data(), head.size(), MSG_NOSIGNAL);
      while (!done && send(fd, "x", 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(100ms);
    }
    close(fd);
  });
  httplib::Client browser("127.0.0.1", port);
  auto page = browser.Get("/callback?code=c&state=" + Param(auth_url, "state"));
  // The 5 s limit is shorter than the 10 s callback wait, so a sign-in held up by the slow client
  // shows as not ready.
  const bool ended = signing_in.wait_for(5s) == std::future_status::ready;
  // Stops and joins the slow client before the assertions. An ASSERT that returned earlier would
  // destroy a joinable thread and terminate the program.
  done = true;
  dripper.join();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  ASSERT_TRUE(ended) << "the sign-in waited for the slow client";
  Result<models::OAuthTokenBundle> b = signing_in.get();
  ASSERT_TRUE(b) << b.error().Text();
  ExpectCallbackServerGone(auth_url);
}

TEST_F(BrowserSignInTest, MicrosoftWithTheUsersOwnClient) {
  // The token carries no email claim, so the address has to come from preferred_username. The
  // answer has no expires_in either, and the expiry is then expected 300 s ahead.
  endpoint_.SetAnswer({.status = 200,
                       .body = R"({"access_token":"at","id_token":")" +
                               MakeIDToken(R"({"preferred_username":"me@outlook.example"})") + R"("})"});
  Plan({"state={state}&code=ms-code"});
  // A page-given identifier replaces the built-in one; its empty secret too.
  Result<models::OAuthTokenBundle> b =
      AuthorizeWithBrowser(Context(), Spec("hotmail"), "  own-client \n", "", os::OpenSystemURL, Options());
  ASSERT_TRUE(b) << b.error().Text();
  EXPECT_EQ(b->ProviderID, "microsoft");
  EXPECT_EQ(b->Email, "me@outlook.example");
  EXPECT_EQ(b->ClientID, "own-client");
  EXPECT_NEAR(static_cast<double>(b->ExpiresAt.Unix() - Time::Now().Unix()), 300, 2);  // no expires_in

  const std::string auth_url = WaitBrowserFile("auth_url");
  // The URI names localhost; the listener on 127.0.0.1 still answers it.
  EXPECT_TRUE(Param(auth_url, "redirect_uri").starts_with("http://localhost:"));
  EXPECT_EQ(Param(auth_url, "prompt"), "select_account");
  EXPECT_EQ(Param(auth_url, "client_id"), "own-client");
  EXPECT_EQ(Param(auth_url, "scope"), OAuthSpecForProvider("microsoft").JoinedScopes());
  auto seen = endpoint_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Value("client_id"), "own-client");
  // The field must be left out altogether; an empty client_secret would fail this check too.
  EXPECT_FALSE(seen[0].Has("client_secret"));
}

TEST_F(BrowserSignInTest, PageClientSecretReplacesTheBuiltInOne) {
  endpoint_.SetAnswer({.status = 200, .body = R"({"access_token":"at"})"});
  Plan({"state={state}&code=c"});
  Result<models::OAuthTokenBundle> b =
      AuthorizeWithBrowser(Context(), Spec("google"), "own-id", " own-secret ", os::OpenSystemURL, Options());
  ASSERT_TRUE(b) << b.error().Text();
  // The blanks around the given secret are trimmed, and the trimmed value appears in both the
  // bundle and the token request.
  EXPECT_EQ(b->ClientSecret, "own-secret");
  auto seen = endpoint_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Value("client_secret"), "own-secret");
}

TEST_F(BrowserSignInTest, FailuresBeforeAndAfterTheBrowser) {
  // No client identifier anywhere: refused before a browser opens.
  OAuthSpec none = Spec("google");
  none.ClientID.clear();
  // A blank identifier counts as none, and a secret without an identifier isn't enough to start.
  Result<models::OAuthTokenBundle> b = AuthorizeWithBrowser(Context(), none, " ", "secret", os::OpenSystemURL, Options());
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().Text(), "OAuth 客户端 ID 未配置: 请在构建时设置 CORVANE_OAUTH_GOOGLE_CLIENT_ID");
  EXPECT_FALSE(fs::exists(dir_ / "browser" / "auth_url"));

  // The token endpoint refuses the code.
  endpoint_.SetAnswer({.status = 400, .body = R"({"error":"invalid_grant"})"});
  Plan({"state={state}&code=c"});
  b = AuthorizeWithBrowser(Context(), Spec("google"), "", "", os::OpenSystemURL, Options());
  ASSERT_FALSE(b);
  // The status and the endpoint's body are passed on word for word, so the provider's own reason
  // stays visible.
  EXPECT_EQ(b.error().Text(), R"(OAuth Token 端点返回 400: {"error":"invalid_grant"})");

  // No browser at all.
  TempDir empty;
  // PATH now holds one empty directory, so no xdg-open can be found, neither the fake nor a real
  // one.
  env_.Set("PATH", empty.str());
  b = AuthorizeWithBrowser(Context(), Spec("google"), "", "", os::OpenSystemURL, Options());
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().Text(), "无法打开系统浏览器: xdg-open failed with code " + std::to_string(ENOENT));

  // No opener handed in.
  b = AuthorizeWithBrowser(Context(), Spec("google"), "", "", nullptr, Options());
  ASSERT_FALSE(b);
  // PATH still points at the empty directory, yet the text differs from the case above, which
  // shows that a null opener is caught before it is called.
  EXPECT_EQ(b.error().Text(), "无法打开系统浏览器: no browser opener given");
}

}  // namespace
}  // namespace corvane::protocols::oauth
