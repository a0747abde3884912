// SendSMTPMessage against a real aiosmtpd on loopback: TLS both ways, the
// three mechanisms and the fallback between them, refusals and broken
// servers. Messages the server accepted are read back with Python's email
// package from the folder the server writes.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "common/base64.h"
#include "common/strings.h"
#include "common/utf8.h"
#include "protocols/mime/message_parser.h"
#include "protocols/outgoing/message_id.h"
#include "protocols/smtp/send_message.h"
#include "support/aiosmtpd_fixture.h"

namespace corvane::protocols::smtp {
namespace {

using namespace std::chrono_literals;
using corvane::testing::AiosmtpdServer;
using models::EmailAddress;
using models::MailAccount;
using models::SendEmailRequest;

// The server outlives a single test, so its event log also holds what earlier tests caused. Each
// test remembers its starting point in mark_, and the helpers look only at events after it.
// Account and Request build a valid default pair, and a test changes the one field it is about.
class SMTPSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = AiosmtpdServer::Shared();
    ASSERT_NE(server_, nullptr);
    // OpenSSL reads its trusted CAs from the file this variable names, so the test server's
    // certificate verifies. It is set before every test because ImplicitTLSWithVerifiedCertificate
    // points it at an empty file.
    setenv("SSL_CERT_FILE", server_->ca_file().c_str(), 1);
    mark_ = server_->EventMark();
  }

  // EmailAddress is also the login name and the envelope sender, so a test that logs in as another
  // user changes that field. No secret is kept here: password and token go to SendSMTPMessage as
  // separate arguments.
  static MailAccount Account(const std::string& host, int port, const char* security,
                             const char* auth = models::auth_method::kPassword) {
    MailAccount a;
    a.DisplayName = "Alice";
    a.EmailAddress = AiosmtpdServer::kUser;
    a.SMTPHost = host;
    a.SMTPPort = port;
    a.SMTPSecurity = security;
    a.AuthMethod = auth;
    return a;
  }

  // The lone dot in the text is deliberate. SMTP ends the message at a line holding just a dot, so
  // a body sent without escaping or encoding would be cut there and the comparisons after delivery
  // would fail.
  static SendEmailRequest Request() {
    SendEmailRequest r;
    r.To = std::vector<EmailAddress>{{"Bob", "bob@example.test"}};
    r.Subject = "Status report";
    r.TextBody = "All good.\n.\nA line that was a lone dot.\n";
    r.HTMLBody = "<p>All good.</p>";
    return r;
  }

  // The events of this test's connections with the given name.
  std::vector<Json> Events(const std::string& event = "") const {
    // An empty name selects every event, which is how InjectionIsRefusedBeforeConnecting proves
    // that not even a connection was made.
    std::vector<Json> out;
    for (auto& e : server_->EventsSince(mark_)) {
      if (event.empty() || e["event"] == event) out.push_back(e);
    }
    return out;
  }

  // Joins the mechanisms in the order the server logged them: "PLAIN,LOGIN" means PLAIN was tried
  // first, and an empty string means no AUTH command arrived.
  std::string Mechanisms() const {
    std::vector<std::string> out;
    for (const auto& e : Events("AUTH_COMMAND")) out.push_back(e["mechanism"]);
    return Join(out, ",");
  }

  // The message the server stored for this send, checked against the bytes
  // SendSMTPMessage returned.
  corvane::testing::ReceivedMessage Delivered(const SendResult& r) {
    // The Message-ID in the returned bytes is the link to the stored copy, so messages left by
    // other tests on the shared server are not picked up.
    auto id = outgoing::ExtractMessageIDHeader(r.message);
    auto m = server_->FindByMessageID(id);
    if (!m) {
      // ASSERT macros return without a value and do not compile in a function that returns one.
      // ADD_FAILURE records the failure, and the empty message lets the caller carry on to its own
      // checks.
      ADD_FAILURE() << "no message with " << id << " arrived";
      return {};
    }
    EXPECT_EQ(m->data, r.message) << "the server received other bytes than were returned";
    return *m;
  }

  // Borrowed from Shared(); the fixture does not delete it.
  AiosmtpdServer* server_ = nullptr;
  size_t mark_ = 0;
};

// Folds success and failure into one string, so a single comparison with "ok" prints the whole
// error text when a send fails unexpectedly.
std::string Text(const Status& s) { return s ? "ok" : s.error().Text(); }

// Binds to port 0, which makes the kernel choose a free port, reads the choice back with
// getsockname and closes the socket. It never calls listen, so a connection to that port finds no
// server.
int ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The kernel reports the port in network byte order, while the account wants an ordinary number.
  return ntohs(addr.sin_port);
}

// The full successful path, checked from three sides: the server's envelope and event log,
// Python's parser, and the project's own parser. To and Cc each have one recipient, so the order
// of the RCPT commands shows as well.
TEST_F(SMTPSendTest, StartTLSThenPlain) {
  auto req = Request();
  req.Cc = std::vector<EmailAddress>{{"", "carol@example.test"}};
  auto r = SendSMTPMessage(Context(), Account("localhost", server_->ports().starttls, "startTLS"),
                           AiosmtpdServer::kPassword, "", req);
  ASSERT_EQ(Text(r.status), "ok");
  auto m = Delivered(r);
  EXPECT_TRUE(m.tls);
  EXPECT_EQ(m.user, AiosmtpdServer::kUser);
  EXPECT_EQ(m.mail_from, AiosmtpdServer::kUser);
  EXPECT_EQ(Join(m.rcpt_tos, ","), "bob@example.test,carol@example.test");
  // Both options are expected even though the two recipients are plain ASCII.
  EXPECT_EQ(Join(m.mail_options, ","), "BODY=8BITMIME,SMTPUTF8");
  EXPECT_EQ(Mechanisms(), "PLAIN");
  // EHLO before and after the handshake, both as "localhost".
  auto ehlos = Events("EHLO");
  // What a server announces before STARTTLS must be forgotten after the handshake, so the client
  // has to greet it again. The size is asserted, not just expected, because the indexes below
  // would otherwise run past the end.
  ASSERT_EQ(ehlos.size(), 2u);
  EXPECT_EQ(ehlos[0]["name"], "localhost");
  EXPECT_FALSE(ehlos[0]["tls"].get<bool>());
  EXPECT_TRUE(ehlos[1]["tls"].get<bool>());
  // One QUIT shows the conversation was ended properly and not just by closing the socket.
  EXPECT_EQ(Events("QUIT").size(), 1u);

  auto j = corvane::testing::InspectMessageWithPython(m.data);
  ASSERT_TRUE(j.has_value()) << j.error().Text();
  EXPECT_TRUE((*j)["defects"].empty()) << (*j)["defects"].dump();
  // In a multipart/alternative the plainest form comes first, so child 0 is the text part and the
  // HTML follows it.
  const Json& text = (*j)["tree"]["children"][0];
  // A part that does not decode becomes an empty string, which cannot equal the non-empty body, so
  // it fails the comparison instead of crashing.
  EXPECT_EQ(base64::Decode(text["body_b64"].get<std::string>()).value_or(""), req.TextBody);

  // The project's parser has to return the same fields that went into the request, so a message it
  // sends can also be displayed from its raw bytes.
  auto parsed = mime::ParseRawMessage("sent::0", m.data);
  EXPECT_EQ(parsed.Subject, req.Subject);
  EXPECT_EQ(parsed.TextBody, req.TextBody);
  EXPECT_EQ(parsed.HTMLBody, req.HTMLBody);
  ASSERT_EQ(parsed.To.size(), 1u);
  EXPECT_EQ(parsed.To[0].Address, "bob@example.test");
  ASSERT_EQ(parsed.Cc.size(), 1u);
  EXPECT_EQ(parsed.Cc[0].Address, "carol@example.test");
}

TEST_F(SMTPSendTest, ImplicitTLSWithVerifiedCertificate) {
  auto r = SendSMTPMessage(Context(), Account("127.0.0.1", server_->ports().implicit_tls, "implicitTLS"),
                           AiosmtpdServer::kPassword, "", Request());
  ASSERT_EQ(Text(r.status), "ok");
  EXPECT_TRUE(Delivered(r).tls);

  // A certificate from a CA this machine does not trust ends the send at
  // the connection step, before any credential moves.
  corvane::testing::TempDir dir;
  // An empty PEM file holds no CA at all, so the certificate that was accepted a moment ago no
  // longer has a trusted issuer.
  corvane::testing::WriteFile(dir / "empty.pem", "");
  setenv("SSL_CERT_FILE", (dir / "empty.pem").c_str(), 1);
  // The successful send above has already logged an AUTH command after mark_, so the check at the
  // end needs a later starting point.
  size_t mark = server_->EventMark();
  auto bad = SendSMTPMessage(Context(), Account("127.0.0.1", server_->ports().implicit_tls, "implicitTLS"),
                             AiosmtpdServer::kPassword, "", Request());
  ASSERT_FALSE(bad.status.has_value());
  // Only the start of the text is compared in full, with host and port in it; the rest comes from
  // the TLS library and is searched for its key phrase.
  std::string prefix = "连接 SMTP 服务器 127.0.0.1:" + std::to_string(server_->ports().implicit_tls) + " 失败: ";
  EXPECT_TRUE(bad.status.error().Text().starts_with(prefix)) << bad.status.error().Text();
  EXPECT_NE(bad.status.error().Text().find("certificate verify failed"), std::string::npos) << bad.status.error().Text();
  EXPECT_FALSE(bad.message.empty()) << "the built bytes come back on failure too";
  for (const auto& e : server_->EventsSince(mark)) EXPECT_NE(e["event"], "AUTH_COMMAND");
}

TEST_F(SMTPSendTest, PlainRefusedThenLoginInTheSameConversation) {
  auto account = Account("127.0.0.1", server_->ports().plain, "plain");
  // The server turns this user down on PLAIN and lets the same password in through LOGIN, which
  // makes the fallback visible.
  account.EmailAddress = AiosmtpdServer::kLoginOnlyUser;
  auto r = SendSMTPMessage(Context(), account, AiosmtpdServer::kLoginOnlyPassword, "", Request());
  ASSERT_EQ(Text(r.status), "ok");
  EXPECT_EQ(Delivered(r).user, AiosmtpdServer::kLoginOnlyUser);
  EXPECT_EQ(Mechanisms(), "PLAIN,LOGIN");
  EXPECT_EQ(Events("CONNECT").size(), 1u) << "LOGIN must reuse the connection";
}

TEST_F(SMTPSendTest, PlainNotSentInClearOffLocalhost) {
  // 127.0.0.2 is loopback but not "localhost": PLAIN refuses to start and
  // LOGIN, allowed by the account's "plain" security, answers the prompts.
  auto r = SendSMTPMessage(Context(), Account("127.0.0.2", server_->ports().plain_alt, "plain"),
                           AiosmtpdServer::kPassword, "", Request());
  ASSERT_EQ(Text(r.status), "ok");
  EXPECT_EQ(Delivered(r).user, AiosmtpdServer::kUser);
  // Had PLAIN been sent and refused, this would read "PLAIN,LOGIN" as in the test above.
  EXPECT_EQ(Mechanisms(), "LOGIN");
}

TEST_F(SMTPSendTest, BothMechanismsRefusedReportsPlainsReply) {
  auto r = SendSMTPMessage(Context(), Account("127.0.0.1", server_->ports().plain, "plain"), "wrong password", "",
                           Request());
  // Two attempts fail, yet the caller gets one error: a single server reply behind the login
  // prefix.
  EXPECT_EQ(Text(r.status), "SMTP 登录认证失败: 535 5.7.8 Authentication credentials invalid");
  EXPECT_EQ(Mechanisms(), "PLAIN,LOGIN");
  // A failed login ends the send before the envelope starts.
  EXPECT_TRUE(Events("MAIL").empty());
}

TEST_F(SMTPSendTest, XOAUTH2GoodAndRefused) {
  auto account = Account("localhost", server_->ports().starttls, "startTLS", models::auth_method::kOAuth2);
  auto good = SendSMTPMessage(Context(), account, "", AiosmtpdServer::kToken, Request());
  ASSERT_EQ(Text(good.status), "ok");
  EXPECT_EQ(Delivered(good).user, AiosmtpdServer::kUser);
  EXPECT_EQ(Mechanisms(), "XOAUTH2");

  // Moves the fixture's mark forward, so the counts and mechanisms below belong to the second send
  // alone. Without this, Mechanisms() would return "XOAUTH2,XOAUTH2".
  mark_ = server_->EventMark();
  auto bad = SendSMTPMessage(Context(), account, "", "expired-token", Request());
  ASSERT_FALSE(bad.status.has_value());
  const std::string text = bad.status.error().Text();
  EXPECT_EQ(text, "SMTP XOAUTH2 认证失败: 535 5.7.8 Username and Password not accepted (XOAUTH2)");
  // What the caller's one retry with a refreshed token looks for.
  EXPECT_NE(ToLowerASCII(text).find("535"), std::string::npos);
  EXPECT_NE(text.find("XOAUTH2"), std::string::npos);
  // A server that rejects an XOAUTH2 token first sends a challenge with the error details, and
  // gives its final 535 after the client has answered with an empty line. A client that skipped
  // the answer would wait for a reply that does not come.
  auto acks = Events("XOAUTH2_ERROR_ACK");
  ASSERT_EQ(acks.size(), 1u) << "the error challenge must be answered";
  EXPECT_TRUE(acks[0]["empty"].get<bool>());
  EXPECT_EQ(Mechanisms(), "XOAUTH2") << "no fallback from XOAUTH2";
  EXPECT_TRUE(Events("MAIL").empty());
}

TEST_F(SMTPSendTest, UnknownSecurityNeverSendsCredentialsInClear) {
  // A security value that is none of the three dials plain TCP and lets no
  // mechanism send a secret over it (the localhost rule aside).
  auto oauth = Account("127.0.0.1", server_->ports().plain, "", models::auth_method::kOAuth2);
  auto r = SendSMTPMessage(Context(), oauth, "", AiosmtpdServer::kToken, Request());
  EXPECT_EQ(Text(r.status), "SMTP XOAUTH2 认证失败: 拒绝在未加密连接上发送 OAuth2 令牌");
  auto pw = Account("127.0.0.2", server_->ports().plain_alt, "");
  r = SendSMTPMessage(Context(), pw, AiosmtpdServer::kPassword, "", Request());
  EXPECT_EQ(Text(r.status), "SMTP 登录认证失败: unencrypted connection");
  // The mark was not moved between the two sends, so this covers both.
  EXPECT_TRUE(Events("AUTH_COMMAND").empty());
}

TEST_F(SMTPSendTest, OAuthAccountWithoutTokenUsesPassword) {
  auto account = Account("127.0.0.1", server_->ports().implicit_tls, "implicitTLS", models::auth_method::kOAuth2);
  // The account asks for OAuth2, but the token argument is empty and a password is given, so the
  // password mechanisms take over instead of the send failing.
  auto r = SendSMTPMessage(Context(), account, AiosmtpdServer::kPassword, "", Request());
  ASSERT_EQ(Text(r.status), "ok");
  EXPECT_EQ(Mechanisms(), "PLAIN");
}

TEST_F(SMTPSendTest, BccOnlyReachesItsRecipientsWithoutHeaders) {
  auto req = Request();
  req.To = std::nullopt;
  // Three entries give two recipients: the first loses its display name, the blank one is skipped,
  // and the third is trimmed and cut down to the address between the angle brackets.
  req.Bcc = std::vector<EmailAddress>{{"Secret", "hidden@example.test"}, {"", "  "}, {"", " Other <other@example.test> "}};
  auto r = SendSMTPMessage(Context(), Account("127.0.0.1", server_->ports().implicit_tls, "implicitTLS"),
                           AiosmtpdServer::kPassword, "", req);
  ASSERT_EQ(Text(r.status), "ok");
  auto m = Delivered(r);
  EXPECT_EQ(Join(m.rcpt_tos, ","), "hidden@example.test,other@example.test");
  auto j = corvane::testing::InspectMessageWithPython(m.data);
  ASSERT_TRUE(j.has_value());
  for (const auto& h : (*j)["headers"]) {
    std::string name = ToLowerASCII(h[0].get<std::string>());
    // With To unset and Cc never filled, none of the three headers may appear; a Bcc header would
    // reveal the hidden recipients to one another.
    EXPECT_TRUE(name != "to" && name != "cc" && name != "bcc") << name;
  }
  // Searches the raw bytes, so the address cannot hide in another header or in the body either.
  EXPECT_EQ(m.data.find("hidden@example.test"), std::string::npos);
}

TEST_F(SMTPSendTest, InlineImageAndFileArriveAsMixedRelatedAlternative) {
  auto req = Request();
  // The HTML refers to the image without angle brackets, while the attachment's content ID carries
  // them. Both have to name the same part for the image to show.
  req.HTMLBody = "<p>Logo: <img src=\"cid:logo@corvane\"></p>";
  // The two attachments supply their content differently: the image as raw bytes in the fourth
  // field, the text file as base64 in the third. The text file also contains CRLF, dot, CRLF, the
  // very sequence that ends a message in SMTP.
  req.Attachments = {{"logo.png", "image/png", "", std::string("\x89PNG\r\n\x1a\n", 8), "<logo@corvane>", true},
                     {"报告.txt", "text/plain", base64::Encode("line one\r\n.\r\nline three\r\n"), "", "", false}};
  auto r = SendSMTPMessage(Context(), Account("localhost", server_->ports().starttls, "startTLS"),
                           AiosmtpdServer::kPassword, "", req);
  ASSERT_EQ(Text(r.status), "ok");
  auto j = corvane::testing::InspectMessageWithPython(Delivered(r).data);
  ASSERT_TRUE(j.has_value());
  const Json& tree = (*j)["tree"];
  // Expected nesting: mixed holds related and the file, and related holds alternative and the
  // image. The image sits next to the HTML that shows it, and the ordinary file stays outside that
  // group.
  EXPECT_EQ(tree["type"], "multipart/mixed");
  EXPECT_EQ(tree["children"][0]["type"], "multipart/related");
  EXPECT_EQ(tree["children"][0]["children"][0]["type"], "multipart/alternative");
  EXPECT_EQ(tree["children"][0]["children"][1]["content_id"], "<logo@corvane>");
  EXPECT_EQ(tree["children"][1]["filename"], "报告.txt");
  EXPECT_EQ(base64::Decode(tree["children"][1]["body_b64"].get<std::string>()).value_or(""),
            "line one\r\n.\r\nline three\r\n");
}

TEST_F(SMTPSendTest, RefusedCcRecipientStopsBeforeData) {
  auto req = Request();
  req.Cc = std::vector<EmailAddress>{{"", "nobody@refused.test"}};
  req.Bcc = std::vector<EmailAddress>{{"", "later@example.test"}};
  auto r = SendSMTPMessage(Context(), Account("127.0.0.1", server_->ports().plain, "plain"),
                           AiosmtpdServer::kPassword, "", req);
  EXPECT_EQ(Text(r.status), "收件人 nobody@refused.test 被拒收: 550 5.1.1 <nobody@refused.test>: Recipient address rejected");
  EXPECT_FALSE(r.message.empty());
  EXPECT_TRUE(Events("DATA_COMMAND").empty());
  EXPECT_EQ(Events("RCPT").size(), 2u) << "the Bcc after the refusal is not tried";
  // The returned bytes carry a Message-ID although nothing was delivered, so they can be used to
  // prove that the server stored no such message.
  EXPECT_FALSE(server_->FindByMessageID(outgoing::ExtractMessageIDHeader(r.message)));
}

TEST_F(SMTPSendTest, DisplayFormRecipientGoesOutBare) {
  auto req = Request();
  // The whole display form sits in the address field, and its quoted name holds a space and a dot.
  // Sent as it stands inside the angle brackets of RCPT, it would not be a valid address.
  req.To = std::vector<EmailAddress>{{"", "\"Bob B.\" <bob@example.test>"}};
  auto r = SendSMTPMessage(Context(), Account("127.0.0.1", server_->ports().plain, "plain"),
                           AiosmtpdServer::kPassword, "", req);
  ASSERT_EQ(Text(r.status), "ok");
  EXPECT_EQ(Join(Delivered(r).rcpt_tos, ","), "bob@example.test");
  ASSERT_EQ(Events("RCPT").size(), 1u);
  EXPECT_EQ(Events("RCPT")[0]["address"], "bob@example.test");
}

TEST_F(SMTPSendTest, InjectionIsRefusedBeforeConnecting) {
  auto req = Request();
  // Copied into the header block unchanged, this subject would end its own line and add a Bcc
  // header with a recipient the user never chose.
  req.Subject = "Hello\r\nBcc: victim@example.test";
  auto r = SendSMTPMessage(Context(), Account("127.0.0.1", server_->ports().plain, "plain"),
                           AiosmtpdServer::kPassword, "", req);
  EXPECT_EQ(Text(r.status), "主题含有回车、换行或空字符，已拒绝发送");
  // Called without a name, Events returns everything, so an empty list rules out even a CONNECT.
  EXPECT_TRUE(Events().empty());
}

TEST_F(SMTPSendTest, StartTLSNotOfferedAbortsBeforeCredentials) {
  // This port does not offer STARTTLS. "startTLS" in the account is a demand and not a preference:
  // carrying on unencrypted would put the password on the wire in the clear.
  auto r = SendSMTPMessage(Context(), Account("127.0.0.1", server_->ports().plain, "startTLS"),
                           AiosmtpdServer::kPassword, "", Request());
  EXPECT_EQ(Text(r.status), "SMTP 服务器不支持 STARTTLS 加密，已中止发送以保护凭据");
  EXPECT_TRUE(Events("AUTH_COMMAND").empty());
  EXPECT_TRUE(Events("MAIL").empty());
}

TEST_F(SMTPSendTest, ConnectionDroppedInDataIsAFailure) {
  auto req = Request();
  req.To = std::vector<EmailAddress>{{"", AiosmtpdServer::kDropInData}};
  // The string goes into the base64 field. 'x' is a base64 letter and 524288 divides by four, so
  // it is valid input that decodes to 393216 bytes.
  req.Attachments = {{"big.bin", "", std::string(512 * 1024, 'x'), "", "", false}};
  auto r = SendSMTPMessage(Context(), Account("127.0.0.1", server_->ports().plain, "plain"),
                           AiosmtpdServer::kPassword, "", req);
  ASSERT_FALSE(r.status.has_value());
  EXPECT_FALSE(server_->FindByMessageID(outgoing::ExtractMessageIDHeader(r.message)));
  // Shows that the send really got as far as the message data and did not fail at an earlier step.
  EXPECT_EQ(Events("DROPPED_IN_DATA").size(), 1u);
}

TEST_F(SMTPSendTest, BrokenServersGiveClearErrors) {
  const auto& p = server_->ports();
  // The first two rows expect the server's malformed line quoted in the error. The last one stops
  // its prefix before the port, because ClosedPort picks that at run time.
  struct Row {
    const char* name;
    int port;
    std::string want_prefix;
  } rows[] = {
      {"garbage greeting", p.garbage_greeting, "初始化 SMTP 失败: smtp: malformed reply \"this is not an smtp server\""},
      {"garbage reply to EHLO", p.garbage_reply, "初始化 SMTP 失败: smtp: malformed reply \"2x0?? garbage\""},
      {"nothing listening", ClosedPort(), "连接 SMTP 服务器 127.0.0.1:"},
  };
  for (const auto& r : rows) {
    auto res = SendSMTPMessage(Context(), Account("127.0.0.1", r.port, "plain"), AiosmtpdServer::kPassword, "",
                               Request());
    ASSERT_FALSE(res.status.has_value()) << r.name;
    EXPECT_TRUE(res.status.error().Text().starts_with(r.want_prefix)) << r.name << ": " << res.status.error().Text();
  }
}

TEST_F(SMTPSendTest, SilentServerHitsTheStepDeadlineAndTheCallersContext) {
  auto account = Account("127.0.0.1", server_->ports().silent, "plain");
  Timeouts short_steps;
  // Only the wait for the greeting is shortened; the other steps keep their default limits.
  short_steps.greeting = 300ms;
  auto start = std::chrono::steady_clock::now();
  auto r = SendSMTPMessage(Context(), account, AiosmtpdServer::kPassword, "", Request(), short_steps);
  ASSERT_FALSE(r.status.has_value());
  // The prefix is the one for initialising SMTP, not for connecting: the TCP connection succeeded
  // and it was the greeting that never came.
  EXPECT_TRUE(r.status.error().Text().starts_with("初始化 SMTP 失败: ")) << r.status.error().Text();
  EXPECT_NE(r.status.error().Text().find("i/o timeout"), std::string::npos) << r.status.error().Text();
  // Five seconds against a limit of 300 ms leaves room for a slow machine and still catches a wait
  // that ignores the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  // With the real deadlines, the caller's context still ends the wait.
  auto [ctx, cancel] = Context::WithTimeout(Context(), 300ms);
  start = std::chrono::steady_clock::now();
  auto r2 = SendSMTPMessage(ctx, account, AiosmtpdServer::kPassword, "", Request());
  cancel();
  ASSERT_FALSE(r2.status.has_value());
  // Compares the kind of error and not its text, so callers can recognise an expired context
  // whatever message wraps it.
  EXPECT_TRUE(r2.status.error().Is(ErrDeadlineExceeded())) << r2.status.error().Text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace corvane::protocols::smtp
