// The conversation's exchange rules, line by line, against a scripted
// server: the cases a real server cannot be made to produce on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "common/base64.h"
#include "protocols/net/conn.h"
#include "protocols/smtp/client.h"
#include "protocols/smtp/login_auth.h"
#include "protocols/smtp/plain_auth.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace corvane::protocols::smtp {
namespace {

using namespace std::chrono_literals;
using corvane::testing::ScriptedServer;
using S = ScriptedServer;

// Holds the 220 greeting alone; each script expects the EHLO as a step of its own.
const std::string kGreetAndEhlo = "220 test ESMTP\r\n";
// A hyphen after the code announces another line, a space marks the last one. The 8BITMIME entry
// is the reason MAIL carries BODY=8BITMIME in the first test.
const std::string kEhloReply = "250-test\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n";

std::string B64(std::string_view s) { return base64::Encode(s); }
// Turns success into "ok", so one EXPECT_EQ covers both outcomes and a failure prints the error
// text instead of just false.
std::string Text(const Status& s) { return s ? "ok" : s.error().Text(); }

// Returns null when the dial fails, so callers check the pointer before using it. ASSERT_TRUE
// cannot be used in a function that returns a value, hence the non-fatal check followed by an
// explicit return. PLAIN accepts an unencrypted connection only for a local host, so the tests
// that use it depend on this address.
std::unique_ptr<Client> Connect(const ScriptedServer& server, Timeouts t = {}) {
  auto conn = net::Conn::Dial(Context(), "127.0.0.1", server.port(), 2s);
  EXPECT_TRUE(conn.has_value()) << conn.error().Text();
  if (!conn) return nullptr;
  return std::make_unique<Client>(std::move(*conn), "127.0.0.1", t);
}

// The user name prompt is answered as usual, but the second prompt is not one the mechanism knows.
// The client answers "*", which cancels the exchange, and must also read the 501 that follows;
// otherwise that reply would be taken as the answer to MAIL.
TEST(SMTPConversation, LoginUnknownPromptIsCancelledAndFails) {
  ScriptedServer server({S::Send(kGreetAndEhlo), S::Expect("EHLO localhost"), S::Send(kEhloReply),
                         S::Expect("AUTH LOGIN"), S::Send("334 " + B64("Username:") + "\r\n"),
                         S::Expect(B64("u@example.test")), S::Send("334 " + B64("One-time code:") + "\r\n"),
                         S::Expect("*"), S::Send("501 5.7.0 Auth aborted\r\n"),
                         // The conversation goes on: the next command is understood.
                         S::Expect("MAIL FROM:<u@example.test> BODY=8BITMIME"), S::Send("250 OK\r\n"),
                         S::Expect("QUIT"), S::Send("221 Bye\r\n")});
  auto c = Connect(server);
  ASSERT_TRUE(c);
  ASSERT_EQ(Text(c->Greet(Context(), "localhost")), "ok");
  // The last argument permits LOGIN without encryption; with false, Start would refuse on this
  // plain connection and no AUTH would be sent.
  detail::loginAuth login("u@example.test", "pw", true);
  // The caller gets the reason for the cancellation, not the server's 501.
  EXPECT_EQ(Text(c->Auth(Context(), login)), "无法识别的 SMTP LOGIN 提示: \"One-time code:\"");
  EXPECT_EQ(Text(c->Mail(Context(), "u@example.test")), "ok");
  c->Quit(Context());
  EXPECT_EQ(server.Finish(), "");
}

// The PLAIN payload is an empty identity, NUL, "u", NUL, "pw", five bytes in all. The length is
// passed explicitly because a string built from the literal alone would end at its first NUL.
TEST(SMTPConversation, CancelOnlyWhileAChallengeIsPending) {
  // A refused PLAIN has no pending challenge: the next AUTH follows at once,
  // with no "*" in between (which the server would take as a bad command).
  ScriptedServer server({S::Send(kGreetAndEhlo), S::Expect("EHLO localhost"), S::Send(kEhloReply),
                         S::Expect("AUTH PLAIN " + B64(std::string("\0u\0pw", 5))),
                         S::Send("535 5.7.8 Authentication credentials invalid\r\n"), S::Expect("AUTH LOGIN"),
                         S::Send("334 " + B64("Username:") + "\r\n"), S::Expect(B64("u")),
                         S::Send("334 " + B64("Password:") + "\r\n"), S::Expect(B64("pw")),
                         S::Send("235 2.7.0 Authentication successful\r\n"), S::Expect("QUIT"),
                         S::Send("221 Bye\r\n")});
  auto c = Connect(server);
  ASSERT_TRUE(c);
  ASSERT_EQ(Text(c->Greet(Context(), "localhost")), "ok");
  detail::plainAuth plain("", "u", "pw");
  EXPECT_EQ(Text(c->Auth(Context(), plain)), "535 5.7.8 Authentication credentials invalid");
  detail::loginAuth login("u", "pw", true);
  EXPECT_EQ(Text(c->Auth(Context(), login)), "ok");
  c->Quit(Context());
  EXPECT_EQ(server.Finish(), "");
}

// Two different causes lead to the same "*". PLAIN has already sent all it has in the AUTH line,
// so a further challenge is an error of the mechanism. The second challenge cannot be decoded, so
// it never becomes a prompt for LOGIN to judge. LOGIN can start after the first cancellation only
// because the 501 was read.
TEST(SMTPConversation, UnexpectedChallengeAndBadBase64AreCancelled) {
  ScriptedServer server({S::Send(kGreetAndEhlo), S::Expect("EHLO localhost"), S::Send(kEhloReply),
                         S::ExpectAny(), S::Send("334 " + B64("more?") + "\r\n"), S::Expect("*"),
                         S::Send("501 aborted\r\n"), S::Expect("AUTH LOGIN"), S::Send("334 !!not base64!!\r\n"),
                         S::Expect("*"), S::Send("501 aborted\r\n"), S::Expect("QUIT"), S::Send("221 Bye\r\n")});
  auto c = Connect(server);
  ASSERT_TRUE(c);
  ASSERT_EQ(Text(c->Greet(Context(), "localhost")), "ok");
  detail::plainAuth plain("", "u", "pw");
  EXPECT_EQ(Text(c->Auth(Context(), plain)), "unexpected server challenge");
  detail::loginAuth login("u", "pw", true);
  EXPECT_EQ(Text(c->Auth(Context(), login)), "smtp: server challenge is not Base64 \"!!not base64!!\"");
  c->Quit(Context());
  EXPECT_EQ(server.Finish(), "");
}

// HELO brings no list of extensions, so 8BITMIME counts as absent and MAIL must go out without the
// BODY parameter.
TEST(SMTPConversation, HeloWhenEhloIsRefused) {
  ScriptedServer server({S::Send(kGreetAndEhlo), S::Expect("EHLO localhost"),
                         S::Send("502 5.5.1 Command not implemented\r\n"), S::Expect("HELO localhost"),
                         S::Send("250 old.example.test\r\n"), S::Expect("MAIL FROM:<a@example.test>"),
                         S::Send("250 OK\r\n"), S::Expect("QUIT"), S::Send("221 Bye\r\n")});
  auto c = Connect(server);
  ASSERT_TRUE(c);
  ASSERT_EQ(Text(c->Greet(Context(), "localhost")), "ok");
  EXPECT_FALSE(c->HasExtension("8BITMIME"));
  EXPECT_EQ(Text(c->Mail(Context(), "a@example.test")), "ok");
  c->Quit(Context());
  EXPECT_EQ(server.Finish(), "");
}

TEST(SMTPConversation, RefusedGreetingAndEarlyHangUp) {
  {
    // The script goes straight from the refusal to waiting for the close, so Quit has to end the
    // connection without sending anything.
    ScriptedServer server({S::Send("554 5.3.2 No service for you\r\n"), S::AwaitClose()});
    auto c = Connect(server);
    ASSERT_TRUE(c);
    EXPECT_EQ(Text(c->Greet(Context(), "localhost")), "554 5.3.2 No service for you");
    c->Quit(Context());
    EXPECT_EQ(server.Finish(), "") << "a refused greeting gets no QUIT";
  }
  // A greeting whose last line never comes: the hang-up ends it, and so does
  // a last line that grows past the reply-line limit without its line feed
  // (the server keeps the connection open: only the limit ends the wait).
  struct Row {
    const char* name;
    std::vector<ScriptedServer::Step> script;
    std::string want;
  } rows[] = {
      {"hang-up before the last line", {S::Send("220-first line\r\n"), S::Close()}, "EOF"},
      {"last line without end", {S::Send("220-first line\r\n220 " + std::string(5000, 'x')), S::AwaitClose()},
       "line too long"},
  };
  // The reference is not const because the script is moved out of the row; the name and the wanted
  // text stay usable.
  for (auto& r : rows) {
    ScriptedServer server(std::move(r.script));
    Timeouts t;
    // The wanted text tells the causes apart: if the length limit did not apply, the wait would
    // end at this deadline with a different error and the row would fail.
    t.greeting = 5s;
    auto c = Connect(server, t);
    ASSERT_TRUE(c) << r.name;
    auto s = c->Greet(Context(), "localhost");
    ASSERT_FALSE(s.has_value()) << r.name;
    EXPECT_NE(s.error().Text().find(r.want), std::string::npos) << r.name << ": " << s.error().Text();
    // Destroying the client drops the connection, which the AwaitClose step needs before the
    // script can end.
    c.reset();
    EXPECT_EQ(server.Finish(), "") << r.name;
  }
}

TEST(SMTPConversation, StalledDataTransferEndsAtItsDeadline) {
  Timeouts t;
  // Much shorter than the server's pause of 2s after the final dot, so the deadline must fire
  // while the server is silent but still connected.
  t.data = 300ms;
  ScriptedServer server({S::Send(kGreetAndEhlo), S::Expect("EHLO localhost"), S::Send(kEhloReply),
                         S::Expect("DATA"), S::Send("354 go ahead\r\n"), S::Expect("hello"), S::Expect("."),
                         S::Pause(2s)});
  auto c = Connect(server, t);
  ASSERT_TRUE(c);
  ASSERT_EQ(Text(c->Greet(Context(), "localhost")), "ok");
  ASSERT_EQ(Text(c->Data(Context())), "ok");
  ASSERT_EQ(Text(c->WriteMessage(Context(), "hello")), "ok");
  // Started after the message is written, so only the wait for the final reply is timed. The bound
  // of 1500ms leaves slack above the 300ms deadline yet stays below the 2s pause, so an end caused
  // by the server would not pass.
  auto start = std::chrono::steady_clock::now();
  auto s = c->EndData(Context());
  ASSERT_FALSE(s.has_value());
  EXPECT_NE(s.error().Text().find("i/o timeout"), std::string::npos) << s.error().Text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  // The conversation is broken now: no QUIT goes out, later steps fail at once.
  EXPECT_FALSE(c->Mail(Context(), "a@example.test").has_value());
  c->Quit(Context());
}

TEST(SMTPConversation, BytesBeforeTheTLSHandshakeAreDropped) {
  // Declared first and so destroyed last: the certificate files remain while the server and the
  // client exist.
  corvane::testing::TempDir dir;
  auto certs = corvane::testing::MakeTestCerts(dir.str());
  // Must be set before the handshake, because the TLS library takes its trusted certificates from
  // this variable; without it the test server's certificate would not verify. It applies to the
  // whole process.
  setenv("SSL_CERT_FILE", certs.ca_pem.c_str(), 1);
  // A man in the middle appends a fake reply to the plain-text 220; it must
  // not be read as the answer to the EHLO sent under TLS.
  ScriptedServer server({S::Send(kGreetAndEhlo), S::Expect("EHLO localhost"),
                         S::Send("250-test\r\n250 STARTTLS\r\n"), S::Expect("STARTTLS"),
                         S::Send("220 Ready\r\n250 AUTH PLAIN injected\r\n"), S::StartTLS(),
                         S::Expect("EHLO localhost"), S::Send("250-secure\r\n250 AUTH LOGIN\r\n"), S::Expect("QUIT"),
                         S::Send("221 Bye\r\n")},
                        &certs);
  auto c = Connect(server);
  ASSERT_TRUE(c);
  ASSERT_EQ(Text(c->Greet(Context(), "localhost")), "ok");
  // Asked in lower case although the server sent upper case: extension names are matched without
  // regard to case.
  ASSERT_TRUE(c->HasExtension("starttls"));
  // StartTLS also sends the second EHLO itself; the script expects one after the handshake and the
  // test does not call Greet again.
  ASSERT_EQ(Text(c->StartTLS(Context())), "ok");
  EXPECT_TRUE(c->IsTLS());
  // LOGIN can only come from the reply sent under TLS; had the injected line answered the EHLO, it
  // would not be here. STARTTLS being gone shows that the earlier list was replaced, not added to.
  EXPECT_EQ(c->ExtensionParam("AUTH").value_or(""), "LOGIN");
  EXPECT_FALSE(c->HasExtension("STARTTLS"));
  c->Quit(Context());
  EXPECT_EQ(server.Finish(), "");
}

}  // namespace
}  // namespace corvane::protocols::smtp
