// Connections and sign-in against scripted servers: the XOAUTH2 retry
// schedule, token refresh through a loopback token endpoint, the Microsoft
// gate and IDLE pre-emption, test connections, deadlines that reach a
// blocked command, shut-down, and the UIDVALIDITY bookkeeping on a real
// store.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "common/base64.h"
#include "protocols/oauth/token_refresh.h"
#include "services/sync/engine_test_support.h"
#include "support/fake_token_endpoint.h"
#include "support/scripted_server.h"

namespace corvane::services {
namespace {

using namespace std::chrono_literals;
using corvane::testing::FakeTokenEndpoint;
using corvane::testing::ScriptedServer;
using S = ScriptedServer;
using Clock = std::chrono::steady_clock;
using testing::EngineHarness;
using testing::PlainAccount;

// In IMAP the server speaks first, so the conversations here open with this line before the
// client's first tagged command is expected.
const std::string kGreeting = "* OK ready\r\n";

// Builds the exact line a client must send to sign in with a bearer token, so a script step that
// expects it checks the tag, the user and the token together.
std::string XOAuth2Line(const std::string& tag, const std::string& user, const std::string& token) {
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows:
  // written as one literal, the "a" of "auth" would become part of the escape. The payload ends in
  // two \x01 bytes, as XOAUTH2 requires.
  return tag + " AUTHENTICATE XOAUTH2 " +
         base64::EncodeStd("user=" + user + "\x01" + "auth=Bearer " + token + "\x01\x01");
}

// One connection that signs in with XOAUTH2 and gets answer.
std::vector<S::Step> XOAuth2Attempt(const std::string& user, const std::string& token, const std::string& answer) {
  // The tag is U0001 in every attempt because each connection counts its commands afresh. The
  // answer is passed without its tag and line end, for instance "OK done", which goes out as
  // "U0001 OK done".
  return {S::Send(kGreeting), S::Expect(XOAuth2Line("U0001", user, token)), S::Send("U0001 " + answer + "\r\n")};
}

// This refusal text selects the long retry schedule: the tests script five sign-ins for it, but
// only two for an AUTHENTICATIONFAILED refusal.
const std::string kNotConnected = "NO User is authenticated but not connected.";

// An engine whose OAuth refreshes go to a loopback token endpoint, with a
// fixed clock.
class ConnectTest : public ::testing::Test {
 protected:
  // The callbacks capture the fixture, so an engine built from these options must not outlive it.
  // The tests keep their harness as a local of the test body, which is destroyed before the
  // fixture.
  EngineOptions Options() {
    EngineOptions o;
    o.now = [this] { return now_; };
    // Only the token URL and the client ID are replaced; the rest of the Microsoft spec stays, and
    // the real refresh code runs over the loopback endpoint.
    o.refresh_oauth = [this](const Context& ctx, const models::OAuthTokenBundle& old) {
      protocols::oauth::OAuthSpec spec = protocols::oauth::OAuthSpecForProvider("microsoft");
      spec.TokenURL = endpoint_.URL();
      spec.ClientID = "test-client";
      return protocols::oauth::RefreshOAuthToken(ctx, old, spec);
    };
    return o;
  }
  // The ID "acc" has to match the one SaveBundle writes under, or the engine finds no tokens for
  // this account.
  models::MailAccount OAuthAccount(int port, const std::string& provider = "custom") {
    auto a = PlainAccount("acc", "me@example.org", port);
    a.AuthMethod = models::auth_method::kOAuth2;
    a.ProviderID = provider;
    return a;
  }
  // The expiry is judged against the fixed clock, so callers give it relative to now_. An ASSERT
  // in a helper leaves only the helper: if the save fails, the test is marked failed but its body
  // runs on.
  void SaveBundle(EngineHarness& h, const std::string& access, Time expires, const std::string& refresh = "rt-1") {
    models::OAuthTokenBundle b;
    b.AccessToken = access;
    b.RefreshToken = refresh;
    b.ExpiresAt = expires;
    b.ProviderID = "microsoft";
    b.Email = "me@example.org";
    ASSERT_TRUE(h.vault->SaveOAuthTokens("acc", b));
  }
  // With an email the answer also carries an ID token naming that address, which is how a test
  // gives the refreshed bundle an alias. Without one the id_token field is left out altogether,
  // and the fragment added before the closing brace is empty.
  void AnswerRefresh(const std::string& token, const std::string& email = "") {
    std::string id_token =
        email.empty() ? ""
                      : R"(,"id_token":")" + corvane::testing::MakeIDToken(R"({"email":")" + email + R"("})") + "\"";
    endpoint_.SetAnswer(
        {.status = 200,
         .body = R"({"access_token":")" + token + R"(","refresh_token":"rt-2","expires_in":3600)" + id_token + "}"});
  }

  // The engine reads this value through the callback in Options(), so token lifetimes do not
  // depend on the real time. Only the OAuth clock is fixed: pauses and deadlines are measured on
  // the steady clock.
  Time now_ = Time::FromUnix(1800000000);
  FakeTokenEndpoint endpoint_;
};

// The stored token is still good for an hour, so the refresh here is not due by time but forced by
// the first refusal. The five scripted connections are the first attempt and four retries; only
// the first retry uses the alias, the later ones return to the account's own address.
TEST_F(ConnectTest, NotConnectedRefusalsRunTheWholeRetrySchedule) {
  auto server = ScriptedServer::Several({
      XOAuth2Attempt("me@example.org", "old-token", kNotConnected),
      // The refreshed bundle names an alias: the first retry signs in with it.
      XOAuth2Attempt("alias@example.org", "new-token", kNotConnected),
      XOAuth2Attempt("me@example.org", "new-token", kNotConnected),
      XOAuth2Attempt("me@example.org", "new-token", kNotConnected),
      XOAuth2Attempt("me@example.org", "new-token", kNotConnected),
  });
  // The refresh and the vault write of its bundle sit between the first two
  // attempts and take as long as the token endpoint and the disk do; they
  // are no pause. So the first pause ends when the refresh is asked for, and
  // the next begins when the engine lets go of the account's OAuth lock,
  // which it holds until the refreshed bundle is saved.
  std::chrono::steady_clock::time_point refresh_asked, token_saved;
  // Declared ahead of the engine because the refresh callback refers to it, but filled only once
  // the engine exists. This works because the callback does not run before connectIMAP is called
  // further down.
  std::shared_ptr<std::mutex> oauth_lock;
  std::thread saved_watch;
  EngineOptions options = Options();
  options.refresh_oauth = [&, refresh = options.refresh_oauth](const Context& ctx,
                                                               const models::OAuthTokenBundle& old) {
    refresh_asked = std::chrono::steady_clock::now();
    // Assigning to a thread that is still joinable ends the process, so a second refresh must not
    // start another watch. It would instead show up in the request count below.
    if (!saved_watch.joinable()) {
      saved_watch = std::thread([&] {
        // The engine calls the refresh with this lock held, so the watch blocks here until the
        // engine releases it, and the time noted next is that of the release.
        std::lock_guard saved(*oauth_lock);
        token_saved = std::chrono::steady_clock::now();
      });
    }
    return refresh(ctx, old);
  };
  EngineHarness h(std::move(options));
  oauth_lock = h.Internal().getOAuthLock("acc");
  SaveBundle(h, "old-token", now_.Add(1h));
  AnswerRefresh("new-token", "alias@example.org");
  auto conn = h.Internal().connectIMAP({}, OAuthAccount(server->port()));
  ASSERT_TRUE(saved_watch.joinable()) << "no refresh";
  // The join comes before every check that could leave the test, since destroying a joinable
  // thread ends the process. It also makes the watch's write of token_saved visible here.
  saved_watch.join();
  ASSERT_FALSE(conn);
  EXPECT_NE(conn.error().Text().find("User is authenticated but not connected."), std::string::npos)
      << conn.error().Text();
  EXPECT_EQ(server->Finish(), "");
  EXPECT_EQ(endpoint_.Requests().size(), 1u);  // one forced refresh
  // The refreshed token stays in the vault although every attempt to sign in with it was refused.
  EXPECT_EQ(h.vault->GetOAuthTokens("acc")->AccessToken, "new-token");

  // Pauses: 1 s before the refresh, none after it, then 1.8, 2.6 and 3.5 s
  // between the attempts.
  auto at = server->AcceptTimes();
  // This must stop the test on a wrong count, because the table below indexes all five times.
  ASSERT_EQ(at.size(), 5u);
  // Each row measures from one event to the next. Between two attempts these are the moments the
  // server accepted them, so the gap also holds the refused sign-in of the earlier one; the upper
  // tolerance has to cover that.
  struct Pause {
    const char* before;
    std::chrono::steady_clock::time_point from, to;
    std::chrono::milliseconds want;
  } pauses[] = {
      {"the refresh", at[0], refresh_asked, 1000ms},
      {"attempt 1", token_saved, at[1], 0ms},
      {"attempt 2", at[1], at[2], 1800ms},
      {"attempt 3", at[2], at[3], 2600ms},
      {"attempt 4", at[3], at[4], 3500ms},
  };
  for (const auto& p : pauses) {
    SCOPED_TRACE(p.before);
    // For "attempt 1" the gap can be slightly negative, when the watch notes the release after the
    // server has accepted the next connection.
    auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(p.to - p.from);
    // Without a pause the watch may even note the lock's release after the
    // dial; only a pause has a least length.
    if (p.want > 0ms) {
      // The 20 ms allow for timer and rounding differences, the 900 ms below for a slow machine. A
      // wanted pause of 1800 ms thus passes from 1780 ms up to, but not including, 2700 ms.
      EXPECT_GE(gap, p.want - 20ms);
    }
    EXPECT_LT(gap, p.want + 900ms);
  }
}

// The first refusal still leads to a refresh and one more attempt, whatever its text. It is the
// second refusal, with the new token, that ends the schedule here.
TEST_F(ConnectTest, OtherRefusalEndsTheScheduleEarly) {
  const std::string refused = "NO [AUTHENTICATIONFAILED] Authentication failed.";
  auto server = ScriptedServer::Several({
      XOAuth2Attempt("me@example.org", "old-token", refused),
      XOAuth2Attempt("me@example.org", "new-token", refused),
  });
  EngineHarness h(Options());
  SaveBundle(h, "old-token", now_.Add(1h));
  // No email is given, so the retry signs in with the account's own address, as the second script
  // expects.
  AnswerRefresh("new-token");
  auto conn = h.Internal().connectIMAP({}, OAuthAccount(server->port()));
  ASSERT_FALSE(conn);
  // The error shows the server's answer without its tag, after a hint to authorise the account
  // again.
  EXPECT_EQ(conn.error().Text(), "XOAUTH2 认证失败（请在账号设置中重新授权登录）: " + refused);
  EXPECT_EQ(server->Finish(), "");  // no third connection
}

// The two rows lie on either side of the 120 s margin: a token with 100 s left is replaced before
// the first sign-in, one with 200 s left is used as it is.
TEST_F(ConnectTest, TokenDueWithin120sIsRefreshedAndSavedFirst) {
  struct Row {
    const char* name;
    std::chrono::seconds expires_in;
    const char* signs_in_with;
    size_t refreshes;
  } rows[] = {
      {"due in 100 s", 100s, "new-token", 1},
      {"due in 200 s", 200s, "old-token", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto script = XOAuth2Attempt("me@example.org", r.signs_in_with, "OK done");
    // A successful sign-in is followed by LOGOUT, because Close() ends the session in the protocol
    // before the connection goes away.
    script.push_back(S::Expect("U0002 LOGOUT"));
    script.push_back(S::Send("* BYE\r\nU0002 OK\r\n"));
    auto server = ScriptedServer::Several({script});
    // The endpoint belongs to the fixture and keeps its requests across the rows, so each row
    // counts only those added since this point.
    size_t before = endpoint_.Requests().size();
    EngineHarness h(Options());
    SaveBundle(h, "old-token", now_.Add(r.expires_in));
    AnswerRefresh("new-token");
    auto conn = h.Internal().connectIMAP({}, OAuthAccount(server->port()));
    ASSERT_TRUE(conn) << conn.error().Text();
    EXPECT_TRUE((*conn)->Close());
    EXPECT_EQ(server->Finish(), "");
    EXPECT_EQ(endpoint_.Requests().size() - before, r.refreshes);
    // The vault must hold the token that was used: the new one after a refresh, the old one
    // untouched otherwise.
    EXPECT_EQ(h.vault->GetOAuthTokens("acc")->AccessToken, r.signs_in_with);
  }
}

TEST_F(ConnectTest, FailedSaveStopsTheSignIn) {
  auto server = ScriptedServer::Several({});  // nobody may connect
  EngineHarness h(Options());
  // With 30 s left the token is due for refresh. The bundle must be stored before the lock file is
  // replaced, since this save is a vault write too.
  SaveBundle(h, "old-token", now_.Add(30s));
  AnswerRefresh("new-token");
  // Every vault write takes "vault.lock" first: a folder in its place makes
  // every write fail (also for root, unlike file modes).
  std::filesystem::remove(h.dir() + "/vault.lock");
  std::filesystem::create_directory(h.dir() + "/vault.lock");
  auto conn = h.Internal().connectIMAP({}, OAuthAccount(server->port()));
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().Text().starts_with("保存刷新后的 OAuth 令牌失败: ")) << conn.error().Text();
  // The token endpoint was asked once and did answer, yet no connection follows: a refreshed token
  // that cannot be saved is not used to sign in.
  EXPECT_EQ(server->Finish(), "");
  EXPECT_EQ(endpoint_.Requests().size(), 1u);
}

TEST_F(ConnectTest, CredentialErrorsComeBeforeAnyConnection) {
  auto server = ScriptedServer::Several({});
  EngineHarness h(Options());
  auto oauth = OAuthAccount(server->port());
  auto password = PlainAccount("pw", "pw@example.org", server->port());
  // The rows share one engine and vault, so their order matters. "no bundle" has to come before
  // the rows that save tokens for the same account, and the last row overwrites the bundle without
  // a refresh token left by the row before it.
  struct Row {
    const char* name;
    std::function<void()> prepare;
    models::MailAccount account;
    std::string error;
  } rows[] = {
      {"no password", [] {}, password, "未找到账号 pw@example.org 的本地加密密码"},
      {"no bundle", [] {}, oauth, "未找到账号 me@example.org 的 OAuth 令牌，请重新授权"},
      {"expired without refresh token", [&] { SaveBundle(h, "t", now_.Add(-1h), ""); }, oauth,
       "账号 me@example.org 的 OAuth 令牌已过期，请重新授权"},
      {"refresh refused",
       [&] {
         SaveBundle(h, "t", now_.Add(-1h));
         endpoint_.SetAnswer({.status = 400, .body = R"({"error":"invalid_grant"})"});
       },
       oauth, R"(刷新账号 me@example.org 的 OAuth 令牌失败: OAuth Token 端点返回 400: {"error":"invalid_grant"})"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The preparation runs here and not while the table is built; otherwise the later rows'
    // bundles would already exist when the first rows are checked.
    r.prepare();
    auto conn = h.Internal().connectIMAP({}, r.account);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().Text(), r.error);
  }
  EXPECT_EQ(server->Finish(), "");
}

TEST_F(ConnectTest, PasswordSignInIsNeverRetried) {
  for (const char* method : {"password", ""}) {  // an empty method takes the password path
    SCOPED_TRACE(method);
    // Only one connection is scripted, so Finish() returning an empty text shows that the refused
    // sign-in was not tried again.
    auto server = ScriptedServer::Several({{S::Send(kGreeting), S::Expect(R"(U0001 LOGIN "pw@example.org" "secret")"),
                                            S::Send("U0001 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n")}});
    EngineHarness h(Options());
    auto account = PlainAccount("pw", "pw@example.org", server->port());
    account.AuthMethod = method;
    ASSERT_TRUE(h.vault->SavePassword("pw", "secret"));
    auto conn = h.Internal().connectIMAP({}, account);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().Text(), "IMAP 错误: NO [AUTHENTICATIONFAILED] Authentication failed.");
    EXPECT_EQ(server->Finish(), "");
  }
}

// A connection that signs in with LOGIN, runs one CREATE answered after
// pause, and logs out.
std::vector<S::Step> CreateConversation(const std::string& folder, std::chrono::milliseconds pause) {
  // The pause sits between the CREATE and its answer, so the client stays inside the operation,
  // holding its connection and the account's gate, for at least that long.
  return {S::Send(kGreeting),        S::Expect(R"(U0001 LOGIN "ms@outlook.test" "secret")"),
          S::Send("U0001 OK\r\n"),   S::Expect("U0002 CREATE \"" + folder + "\""),
          S::Pause(pause),           S::Send("U0002 OK\r\n"),
          S::Expect("U0003 LOGOUT"), S::Send("* BYE\r\nU0003 OK\r\n")};
}

class GateTest : public ConnectTest {
 protected:
  // The account, stored (folders need it) with its password.
  models::MailAccount Microsoft(EngineHarness& h, int port) {
    auto a = PlainAccount("ms", "ms@outlook.test", port);
    a.ProviderID = "outlook";
    // EXPECT is used because a gtest ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(h.store->UpsertAccount(a));
    EXPECT_TRUE(h.vault->SavePassword("ms", "secret"));
    return a;
  }
};

TEST_F(GateTest, SecondOperationWaitsForTheFirstConnectionToClose) {
  // The scripts are handed out in the order of the connections, so this also checks that "One"
  // reaches the server before "Two".
  auto server = ScriptedServer::Several({CreateConversation("One", 600ms), CreateConversation("Two", 0ms)});
  EngineHarness h(Options());
  auto account = Microsoft(h, server->port());
  auto first = std::async(std::launch::async, [&] { return h.engine->CreateFolder({}, account, "One"); });
  // The second starts while the first holds the gate.
  ASSERT_TRUE(testing::Eventually([&] { return server->AcceptTimes().size() == 1; }, 5000ms));
  // The 10 s are only a limit, so that a gate that never opens fails the test and does not hang
  // it; the wait itself should take little more than 600 ms.
  auto deadline = Context::WithTimeout({}, 10s);
  auto second = h.engine->CreateFolder(deadline.ctx, account, "Two");
  deadline.cancel();
  EXPECT_TRUE(second) << second.error().Text();
  EXPECT_TRUE(first.get());
  EXPECT_EQ(server->Finish(), "");
  auto at = server->AcceptTimes();
  ASSERT_EQ(at.size(), 2u);
  // The second connection is accepted only after the first has had its answer, which the script
  // holds back for 600 ms after the CREATE.
  EXPECT_GE(at[1] - at[0], 600ms);
}

TEST_F(GateTest, DeadlineEndsTheWaitWithoutSigningIn) {
  // The times are staggered: the second operation gives up after 200 ms and must be back within
  // 700 ms, while the first is held for 800 ms. Returning in time therefore cannot come from the
  // gate opening.
  auto server = ScriptedServer::Several({CreateConversation("One", 800ms)});
  EngineHarness h(Options());
  auto account = Microsoft(h, server->port());
  auto first = std::async(std::launch::async, [&] { return h.engine->CreateFolder({}, account, "One"); });
  ASSERT_TRUE(testing::Eventually([&] { return server->AcceptTimes().size() == 1; }, 5000ms));
  auto deadline = Context::WithTimeout({}, 200ms);
  auto start = Clock::now();
  auto second = h.engine->CreateFolder(deadline.ctx, account, "Two");
  deadline.cancel();
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().Is(ErrDeadlineExceeded())) << second.error().Text();
  EXPECT_LT(Clock::now() - start, 700ms);
  EXPECT_TRUE(first.get());
  EXPECT_EQ(server->Finish(), "");  // one connection only
  // Read only after the first operation has finished. One free place shows that the abandoned wait
  // neither kept the place nor gave back one it had not taken.
  EXPECT_EQ(h.Internal().getMicrosoftGate("ms")->FreePlaces(), 1);
}

TEST_F(GateTest, FailedDialAndForeignForceCloseFreeTheGate) {
  EngineHarness h(Options());
  // Nothing listens on this port: the dial fails while the gate is held.
  auto unused = ScriptedServer::Several({});
  // The port is taken from a server that is then shut down, which gives a number that was just
  // free and now refuses connections.
  int dead_port = unused->port();
  EXPECT_EQ(unused->Finish(), "");
  unused.reset();
  auto failed = h.Internal().connectIMAP({}, Microsoft(h, dead_port));
  ASSERT_FALSE(failed);
  EXPECT_EQ(h.Internal().getMicrosoftGate("ms")->FreePlaces(), 1);

  auto server = ScriptedServer::Several({{S::Send(kGreeting), S::Expect(R"(U0001 LOGIN "ms@outlook.test" "secret")"),
                                          S::Send("U0001 OK\r\n"), S::AwaitClose()}});
  auto conn = h.Internal().connectIMAP({}, Microsoft(h, server->port()));
  ASSERT_TRUE(conn) << conn.error().Text();
  // A successful connectIMAP hands the gate's single place to the connection, which keeps it until
  // it ends and not just during the sign-in.
  EXPECT_EQ(h.Internal().getMicrosoftGate("ms")->FreePlaces(), 0);
  // Another task ends the connection: the gate is free at once, and the
  // owner's own close later frees nothing twice.
  std::thread([c = (*conn)->shared()] { (void)c->ForceClose(); }).join();
  EXPECT_EQ(h.Internal().getMicrosoftGate("ms")->FreePlaces(), 1);
  (void)(*conn)->Close();
  // A second release would show as two free places.
  EXPECT_EQ(h.Internal().getMicrosoftGate("ms")->FreePlaces(), 1);
  EXPECT_EQ(server->Finish(), "");
}

TEST_F(GateTest, WorkingConnectionPreemptsTheIdleConnection) {
  auto idle = ScriptedServer::Several({{S::Send(kGreeting), S::AwaitClose()}});
  auto work = ScriptedServer::Several({CreateConversation("Work", 0ms)});
  EngineHarness h(Options());
  auto account = Microsoft(h, work->port());
  // This client is dialled directly and not through connectIMAP, so it does not hold the gate. It
  // never signs in either: its script only sends the greeting and waits for the close.
  auto idle_client = protocols::imap::DialIMAP({}, "127.0.0.1", idle->port(), models::security_mode::kPlain);
  ASSERT_TRUE(idle_client);
  std::shared_ptr<protocols::imap::IMAPClient> shared = std::move(*idle_client);
  // Registered under the account's ID, which is how the next working connection of "ms" finds it
  // to close it.
  h.Internal().RegisterIdleConn("ms", shared);
  auto start = Clock::now();
  ASSERT_TRUE(h.engine->CreateFolder({}, account, "Work"));
  EXPECT_EQ(idle->Finish(), "");                        // closed by the pre-emption
  EXPECT_GE(work->AcceptTimes().at(0) - start, 340ms);  // the pause before signing in
  // Taking the mark also clears it: the first call reports the pre-emption, the second finds
  // nothing.
  EXPECT_TRUE(h.Internal().TakePreempted("ms"));
  EXPECT_FALSE(h.Internal().TakePreempted("ms"));
  EXPECT_EQ(work->Finish(), "");
}

// The credentials come from the arguments; nothing is put in the vault. An OAuth account with an
// empty token falls back to LOGIN with the password, as the third row shows.
TEST_F(ConnectTest, TestConnectionSignsInAndLogsOut) {
  struct Row {
    const char* name;
    const char* method;
    std::string token;
    std::string sign_in;
  } rows[] = {
      {"password", "password", "", R"(U0001 LOGIN "me@example.org" "pw")"},
      {"oauth with a token", "oauth2", "tok", XOAuth2Line("U0001", "me@example.org", "tok")},
      {"oauth without a token logs in", "oauth2", "", R"(U0001 LOGIN "me@example.org" "pw")"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto server = ScriptedServer::Several({{S::Send(kGreeting), S::Expect(r.sign_in), S::Send("U0001 OK\r\n"),
                                            S::Expect("U0002 LOGOUT"), S::Send("* BYE\r\nU0002 OK\r\n")}});
    EngineHarness h(Options());
    auto account = PlainAccount("acc", "me@example.org", server->port());
    account.AuthMethod = r.method;
    EXPECT_TRUE(h.engine->TestConnection({}, account, "pw", r.token));
    EXPECT_EQ(server->Finish(), "");
  }
}

TEST_F(ConnectTest, DeadlineAndCloseReachABlockedCommand) {
  // The server takes the CREATE and never answers: only the caller's
  // deadline (or the engine's shut-down) ends the command, long before the
  // client's own 35 s.
  auto stalled = [] {
    return std::vector<S::Step>{S::Send(kGreeting), S::Expect(R"(U0001 LOGIN "me@example.org" "pw")"),
                                S::Send("U0001 OK\r\n"), S::ExpectAny(), S::AwaitClose()};
  };
  // One stalled conversation is for the caller's deadline, the other for the engine's shut-down.
  auto server = ScriptedServer::Several({stalled(), stalled()});
  EngineHarness h(Options());
  ASSERT_TRUE(h.vault->SavePassword("acc", "pw"));
  auto account = PlainAccount("acc", "me@example.org", server->port());

  auto deadline = Context::WithTimeout({}, 300ms);
  auto start = Clock::now();
  auto created = h.engine->CreateFolder(deadline.ctx, account, "Slow");
  deadline.cancel();
  ASSERT_FALSE(created);
  EXPECT_LT(Clock::now() - start, 3s);

  auto pending = std::async(std::launch::async, [&] { return h.engine->CreateFolder({}, account, "Slower"); });
  // Each conversation sends two lines, LOGIN and CREATE. Four lines in all mean that the second
  // CREATE has arrived and its caller is waiting for the answer, so Close() meets a blocked
  // command and not a sign-in.
  ASSERT_TRUE(testing::Eventually([&] { return server->Received().size() >= 4; }, 5000ms));
  // The clock is started again, so that the limit below covers only the time from Close() to the
  // return of the pending call.
  start = Clock::now();
  h.engine->Close();
  auto closed = pending.get();
  ASSERT_FALSE(closed);
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_EQ(server->Finish(), "");

  // A closed engine stays closed: a new connection is refused with its own error, and Spawn takes
  // no more background work.
  auto after = h.Internal().connectIMAP({}, account);
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error().Is(ErrEngineClosed()));
  EXPECT_FALSE(h.engine->Spawn([](const Context&) {}));
}

TEST_F(ConnectTest, UIDValidityBookkeeping) {
  EngineHarness h(Options());
  // Port 1 is only a filler, since this test works on the store and opens no connection.
  models::MailAccount account = PlainAccount("acc", "me@example.org", 1);
  ASSERT_TRUE(h.store->UpsertAccount(account));
  models::MailFolder inbox{"acc::INBOX", "acc", "INBOX", "INBOX", models::folder_role::kInbox, 0, 0};
  ASSERT_TRUE(h.store->UpsertFolders({inbox}));
  auto message = [&](const std::string& id, uint32_t uid) {
    models::MailMessage m;
    m.ID = id;
    m.AccountID = "acc";
    m.FolderID = inbox.ID;
    m.FolderRole = inbox.Role;
    m.UID = uid;
    m.Subject = id;
    return m;
  };
  // One message with a server UID and one local placeholder with UID 0. ExistingUIDs counts only
  // the first, so the table starts from 1 and not 2.
  ASSERT_TRUE(h.store->UpsertMessages({message("acc::INBOX::7", 7), message("acc::INBOX::local-1a2b3c4d", 0)}));

  // The rows build on each other in one store. A value of 0 changes nothing, 100 is adopted while
  // UID 7 stays, 100 again has no effect, and 200 replaces it and drops UID 7. Adopting a first
  // value must not drop mail, or the first run after an unknown value would lose it.
  struct Row {
    const char* name;
    uint32_t value;
    uint32_t stored_after;
    size_t server_uids_after;
  } rows[] = {
      {"the server gave none", 0, 0, 1},
      {"a first value is stored", 100, 100, 1},
      {"the same value", 100, 100, 1},
      {"a changed value forgets the server mail", 200, 200, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(h.Internal().checkUIDValidity(inbox.ID, r.value));
    EXPECT_EQ(h.store->GetFolderUIDValidity(inbox.ID).value(), r.stored_after);
    EXPECT_EQ(h.store->ExistingUIDs(inbox.ID).size(), r.server_uids_after);
  }
  // The placeholder outlives the change of UIDVALIDITY, because its ID does not rest on a server
  // UID.
  EXPECT_TRUE(h.store->FetchMessageDetail("acc::INBOX::local-1a2b3c4d").value().has_value());

  // A value that cannot be read is an error, never 0: nothing is adopted.
  ASSERT_TRUE(h.store->Close());
  // The store is closed, so reading the recorded value fails. Taking that failure for 0 would look
  // like a folder without a recorded value, and 300 would be adopted with the old mail kept.
  auto st = h.Internal().checkUIDValidity(inbox.ID, 300);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "read UIDVALIDITY of acc::INBOX: 数据库未打开");
}

}  // namespace
}  // namespace corvane::services
