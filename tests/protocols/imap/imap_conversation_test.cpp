// The client against a scripted server: exact bytes on the wire, server
// answers Dovecot never gives, and broken or stalled servers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/base64.h"
#include "protocols/imap/client.h"
#include "protocols/net/errors.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace corvane::protocols::imap {
namespace {

using namespace std::chrono_literals;
using corvane::testing::ScriptedServer;
using S = ScriptedServer;
namespace sm = models::security_mode;

// Start() puts this in front of each script, so the scripts passed to it begin with the first
// command.
const std::string kGreeting = "* OK ready\r\n";
const std::string kID =
    R"(ID ("name" "Corvane" "version" "4.1.0" "vendor" "Corvane" "support-email" "support@corvane.app"))";

// Scripts that stall after the greeting, for example with Pause(3s), must run into one of the 300
// ms limits long before the pause is over.
IMAPTimeouts Short() {
  IMAPTimeouts t;
  // Every script greets at once; a long wait here only keeps a loaded
  // machine from failing the dial.
  t.greeting = 10s;
  t.command = 300ms;
  t.starttls_handshake = 300ms;
  t.fetch = 300ms;
  t.append = 300ms;
  t.idle_start = 300ms;
  t.idle_done = 300ms;
  return t;
}

// For conversations that move tens of MiB: deadlines hold while data flows,
// and sanitizer builds are slow.
IMAPTimeouts Patient() {
  IMAPTimeouts t = Short();
  t.command = 120s;
  t.fetch = 120s;
  return t;
}

// Success when error is empty, else exactly that error text.
void ExpectOutcome(const Status& st, const std::string& error) {
  if (error.empty()) {
    EXPECT_TRUE(st) << st.error().Text();
  } else {
    // ASSERT_FALSE leaves this helper alone, so the calling test still goes on to its Finish().
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), error);
  }
}

// Certificates are made once for the suite, servers once for each conversation. A test usually
// runs Start(), talks through the client and then calls Finish(), which checks the server's side.
// Some tests build the server themselves, for example to send another greeting.
class ConversationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new corvane::testing::TempDir();
    certs_ = new corvane::testing::TestCerts(corvane::testing::MakeTestCerts(dir_->str()));
    // OpenSSL reads its trusted CAs from the file named here, which lets the client accept the
    // test certificate. It is set before any dial of the suite.
    setenv("SSL_CERT_FILE", certs_->ca_pem.c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete certs_;
    delete dir_;
  }

  // A client dialled to a server playing the greeting and then script.
  std::unique_ptr<IMAPClient> Start(std::vector<S::Step> script, const models::SecurityMode& mode = sm::kPlain,
                                    const IMAPTimeouts& timeouts = Short()) {
    script.insert(script.begin(), S::Send(kGreeting));
    server_ = std::make_unique<ScriptedServer>(std::move(script), certs_);
    auto c = DialIMAP({}, "127.0.0.1", server_->port(), mode, timeouts);
    // EXPECT and not ASSERT, because ASSERT needs a void function. After a failed dial the result
    // is null, which is why tests check c first.
    EXPECT_TRUE(c) << c.error().Text();
    return c ? std::move(*c) : nullptr;
  }
  // Ends the conversation; the script must have gone exactly as written.
  void Finish(std::unique_ptr<IMAPClient>& c) {
    // The client closes before the server is asked, so a script that waits for the close can end.
    // A null client from a failed Start() is accepted.
    if (c) (void)c->ForceClose();
    c.reset();
    EXPECT_EQ(server_->Finish(), "");
  }

  std::unique_ptr<ScriptedServer> server_;
  static inline corvane::testing::TempDir* dir_ = nullptr;
  static inline corvane::testing::TestCerts* certs_ = nullptr;
};

TEST_F(ConversationTest, TagsAndTaggedStatus) {
  // A reply is ours only when the whole tag is followed by a space. U00010 merely starts with
  // U0001 and U0001OK lacks the space, so both are kept as ordinary lines and the wait goes on to
  // "U0001 ok", where case does not matter.
  auto c = Start({
      S::Expect("U0001 NOOP"),
      S::Send("U00010 OK not ours\r\nU0001OK glued\r\n* 1 EXISTS\r\nU0001 ok [READ-WRITE] done\r\n"),
      S::Expect("U0002 NOOP"),
      S::Send("U0002 NO [ALERT] Server on fire\r\n"),
  });
  ASSERT_TRUE(c);
  Response ok = c->Cmd("NOOP");
  EXPECT_TRUE(ok.result);
  EXPECT_EQ(ok.status, "ok [READ-WRITE] done");
  EXPECT_EQ(ok.lines, (std::vector<std::string>{"U00010 OK not ours", "U0001OK glued", "* 1 EXISTS"}));
  Response no = c->Cmd("NOOP");
  ASSERT_FALSE(no.result);
  EXPECT_EQ(no.result.error().Text(), "IMAP 错误: NO [ALERT] Server on fire");
  std::string tag;
  while (tag != "U9999") tag = c->NextTag();
  // Tags are padded to four digits and then simply grow, so U10000 follows U9999. The script has
  // no further steps: NextTag() takes a number without sending anything.
  EXPECT_EQ(c->NextTag(), "U10000");
  Finish(c);
}

// Start() would put an OK greeting first, so the server is built here. Dialling accepts the BYE as
// a greeting, and the failure shows at the first command.
TEST_F(ConversationTest, ByeGreetingStillDials) {
  server_ = std::make_unique<ScriptedServer>(std::vector<S::Step>{S::Send("* BYE too busy\r\n"), S::Close()});
  auto c = DialIMAP({}, "127.0.0.1", server_->port(), sm::kPlain, Short());
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_FALSE((*c)->Login("u", "p", false));
}

TEST_F(ConversationTest, QuotedLoginWithIDBeforeAndAfter) {
  auto c = Start({
      S::Expect("U0001 " + kID), S::Send("* ID NIL\r\nU0001 OK\r\n"),
      S::Expect(R"(U0002 LOGIN "a\"b" "p\\w")"), S::Send("U0002 OK [CAPABILITY IMAP4rev1] Logged in\r\n"),
      S::Expect("U0003 " + kID), S::Send("U0003 BAD whatever\r\n"),
  });
  ASSERT_TRUE(c);
  // With true as third argument, ID goes out before and after LOGIN, and the BAD to the second one
  // does not spoil the login. The trailing CR LF of the password is dropped and its backslash
  // doubled.
  EXPECT_TRUE(c->Login("a\"b", "p\\w\r\n", true));
  Finish(c);
}

TEST_F(ConversationTest, RefusedLoginSendsNoSecondID) {
  auto c = Start({
      S::Expect("U0001 " + kID), S::Send("U0001 OK\r\n"),
      S::Expect(R"(U0002 LOGIN "u" "bad")"), S::Send("U0002 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n"),
      S::Expect("U0003 LOGOUT"), S::Send("* BYE\r\nU0003 OK\r\n"),
  });
  ASSERT_TRUE(c);
  auto st = c->Login("u", "bad", true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "IMAP 错误: NO [AUTHENTICATIONFAILED] Authentication failed.");
  EXPECT_TRUE(c->Close());
  Finish(c);
}

TEST_F(ConversationTest, LiteralLoginForEightBitCredentials) {
  // In the two rows without a continuation the script stops there, so the client must not send
  // what would come next. "* OK hmm" is untagged and no continuation, hence the password is held
  // back.
  struct Row {
    const char* name;
    std::vector<S::Step> script;
    std::string error;
  } rows[] = {
      {"accepted",
       {S::Expect("U0001 LOGIN {5}"), S::Send("+ go on\r\n"), S::Expect("usér {10}"), S::Send("+ \r\n"),
        S::Expect("pässwörd"), S::Send("U0001 OK done\r\n")},
       ""},
      {"no first continuation",
       {S::Expect("U0001 LOGIN {5}"), S::Send("U0001 BAD literals not allowed\r\n")},
       "IMAP LOGIN 握手失败: U0001 BAD literals not allowed"},
      {"no second continuation",
       {S::Expect("U0001 LOGIN {5}"), S::Send("+\r\n"), S::Expect("usér {10}"), S::Send("* OK hmm\r\n")},
       "IMAP LOGIN 密码握手失败: * OK hmm"},
      {"refused",
       {S::Expect("U0001 LOGIN {5}"), S::Send("+\r\n"), S::Expect("usér {10}"), S::Send("+\r\n"),
        S::Expect("pässwörd"), S::Send("U0001 NO nope\r\n")},
       "IMAP 错误: NO nope"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto c = Start(r.script);
    ASSERT_TRUE(c);
    // CR, LF and NUL never reach the server.
    ExpectOutcome(c->Login("usér", std::string("päss\r\nwörd", 12), false), r.error);
    Finish(c);
  }
}

TEST_F(ConversationTest, XOAuth2Refusals) {
  // The literal is split because \x takes all hex digits after it, and the a of auth is one: in
  // one piece it would read \x01a. The decoded text is the XOAUTH2 initial response, with 0x01
  // between the fields and twice at the end.
  std::string sasl = base64::EncodeStd(std::string("user=me@example.com\x01" "auth=Bearer tok\x01\x01"));
  // A "+" carrying an error is not the end of the exchange: the client answers with an empty line,
  // and only then does the server send the tagged NO that becomes the error text.
  struct Row {
    const char* name;
    std::vector<S::Step> script;
    std::string error;
  } rows[] = {
      {"challenge answered with an empty line",
       {S::Expect("U0001 AUTHENTICATE XOAUTH2 " + sasl), S::Send("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n"), S::Expect(""),
        S::Send("U0001 NO [AUTHENTICATIONFAILED] Invalid credentials\r\n")},
       "XOAUTH2 认证失败（请在账号设置中重新授权登录）: NO [AUTHENTICATIONFAILED] Invalid credentials"},
      {"outlook not connected",
       {S::Expect("U0001 AUTHENTICATE XOAUTH2 " + sasl),
        S::Send("* OK noise\r\nU0001 NO User is authenticated but not connected.\r\n")},
       "Outlook / Microsoft 365 服务器临时拒绝连接（NO User is authenticated but not connected.），"
       "请稍后重试；若持续出现请在账号设置中重新进行 Microsoft OAuth 授权并确认邮箱已启用 IMAP"},
      {"accepted", {S::Expect("U0001 AUTHENTICATE XOAUTH2 " + sasl), S::Send("U0001 OK Authenticated\r\n")}, ""},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto c = Start(r.script);
    ASSERT_TRUE(c);
    ExpectOutcome(c->AuthenticateXOAuth2("me@example.com", "tok"), r.error);
    Finish(c);
  }
}

TEST_F(ConversationTest, MoveFallsBackToCopyStoreAndExpunge) {
  auto c = Start({
      S::Expect(R"(U0001 UID MOVE 5,7 "Archive")"), S::Send("U0001 BAD Unknown command\r\n"),
      S::Expect(R"(U0002 UID COPY 5,7 "Archive")"), S::Send("U0002 OK [COPYUID 1 5,7 1:2] Done\r\n"),
      S::Expect(R"(U0003 UID STORE 5,7 +FLAGS.SILENT (\Deleted))"), S::Send("U0003 OK\r\n"),
      S::Expect("U0004 UID EXPUNGE 5,7"), S::Send("U0004 BAD No UIDPLUS\r\n"),
      S::Expect("U0005 CAPABILITY"), S::Send("* CAPABILITY IMAP4rev1 MOVE\r\nU0005 OK\r\n"),
      S::Expect("U0006 UID SEARCH DELETED"), S::Send("* SEARCH 7 5\r\nU0006 OK\r\n"),
      S::Expect("U0007 EXPUNGE"), S::Send("* 1 EXPUNGE\r\nU0007 OK\r\n"),
      S::Expect(R"(U0008 UID MOVE 9 "Trash")"), S::Send("U0008 NO no\r\n"),
      S::Expect(R"(U0009 UID COPY 9 "Trash")"), S::Send("U0009 NO [TRYCREATE] no such folder\r\n"),
  });
  ASSERT_TRUE(c);
  // UID MOVE is refused, so the client copies, flags and expunges. UID EXPUNGE fails as well; the
  // capabilities lack UIDPLUS, and the search finds 7 5, the same set as 5,7, so the plain EXPUNGE
  // may go out. Order matters: flagging before a successful copy could lose the messages.
  EXPECT_TRUE(c->UIDBatchMoveOrCopyDelete({5, 7}, "Archive"));
  // The earlier refusal is not remembered, so MOVE is tried again. A refused COPY ends the job
  // before STORE, and the message stays unflagged in its folder.
  auto st = c->UIDMoveOrCopyDelete(9, "Trash");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "IMAP 错误: NO [TRYCREATE] no such folder");
  Finish(c);
}

// A plain EXPUNGE removes every \Deleted message of the folder: it is sent
// only by a server without UIDPLUS, and only while our messages are the
// only ones flagged.
TEST_F(ConversationTest, PlainExpungeOnlyWhenNothingElseIsFlagged) {
  // Each row continues after the refused UID EXPUNGE. With our 4 and 9, a search result of 4 9 12
  // leaves one foreign message, so no EXPUNGE is sent; 9 4 leaves none, whatever the order.
  // UIDPLUS is found in an untagged line as well as in a status code, in upper or lower case.
  struct Row {
    const char* name;
    std::vector<S::Step> after_uid_expunge;
    std::string error;
  } rows[] = {
      {"UIDPLUS announced: the refusal stands",
       {S::Expect("U0003 CAPABILITY"), S::Send("* CAPABILITY IMAP4rev1 UIDPLUS MOVE\r\nU0003 OK\r\n")},
       "uid expunge: IMAP 错误: NO busy"},
      {"UIDPLUS in the status code",
       {S::Expect("U0003 CAPABILITY"), S::Send("U0003 OK [CAPABILITY IMAP4rev1 uidplus] done\r\n")},
       "uid expunge: IMAP 错误: NO busy"},
      {"another message flagged",
       {S::Expect("U0003 CAPABILITY"), S::Send("* CAPABILITY IMAP4rev1\r\nU0003 OK\r\n"),
        S::Expect("U0004 UID SEARCH DELETED"), S::Send("* SEARCH 4 9 12\r\nU0004 OK\r\n")},
       "expunge not sent: 1 other message(s) in the folder carry \\Deleted and would be removed too; our "
       "\\Deleted flags stay set"},
      {"only ours flagged",
       {S::Expect("U0003 CAPABILITY"), S::Send("* CAPABILITY IMAP4rev1\r\nU0003 OK\r\n"),
        S::Expect("U0004 UID SEARCH DELETED"), S::Send("* SEARCH 9 4\r\nU0004 OK\r\n"),
        S::Expect("U0005 EXPUNGE"), S::Send("* 1 EXPUNGE\r\n* 1 EXPUNGE\r\nU0005 OK\r\n")},
       ""},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<S::Step> script = {
        S::Expect(R"(U0001 UID STORE 4,9 +FLAGS.SILENT (\Deleted))"), S::Send("U0001 OK\r\n"),
        S::Expect("U0002 UID EXPUNGE 4,9"), S::Send("U0002 NO busy\r\n"),
    };
    script.insert(script.end(), r.after_uid_expunge.begin(), r.after_uid_expunge.end());
    auto c = Start(script);
    ASSERT_TRUE(c);
    ExpectOutcome(c->UIDDeletePermanent({4, 9}), r.error);
    Finish(c);
  }
}

TEST_F(ConversationTest, SelectRetriesAfterUnsafeLogin) {
  // The first SELECT fails, the client introduces itself with ID and then selects again under a
  // new tag, since a tag belongs to one command.
  auto c = Start({
      S::Expect(R"(U0001 SELECT "INBOX")"), S::Send("U0001 NO SELECT Unsafe Login. Please contact kefu@188.com\r\n"),
      S::Expect("U0002 " + kID), S::Send("U0002 OK\r\n"),
      S::Expect(R"(U0003 SELECT "INBOX")"),
      S::Send("* 5 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\nU0003 OK [READ-WRITE]\r\n"),
  });
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->Select("INBOX"));
  EXPECT_EQ(c->LastExists(), 5);
  EXPECT_EQ(c->LastUIDValidity(), 7u);
  EXPECT_EQ(c->LastUIDNext(), 0u);
  Finish(c);
}

TEST_F(ConversationTest, IdleRefusedEndedAndTimedOut) {
  // A NO or BAD in place of the "+" means IDLE is not supported, and callers can tell this by the
  // error kind. A tagged OK, early or after "+", is an unexpected end. The EXPUNGE row reports a
  // change, while "* OK Still here" does not count as one.
  struct Row {
    const char* name;
    std::vector<S::Step> script;
    bool not_supported;
    std::string error;
    bool changed;
  } rows[] = {
      {"NO", {S::Expect("U0001 IDLE"), S::Send("U0001 NO not now\r\n")}, true, "", false},
      {"BAD", {S::Expect("U0001 IDLE"), S::Send("* OK x\r\nU0001 bad command\r\n")}, true, "", false},
      {"other status", {S::Expect("U0001 IDLE"), S::Send("U0001 OK odd\r\n")}, false, "IDLE 意外结束: U0001 OK odd",
       false},
      {"timeout sends DONE",
       {S::Expect("U0001 IDLE"), S::Send("+ idling\r\n* OK Still here\r\n"), S::Expect("DONE"),
        S::Send("U0001 OK Idle completed\r\n")},
       false, "", false},
      {"expunge wakes",
       {S::Expect("U0001 IDLE"), S::Send("+ idling\r\n* 3 FETCH (FLAGS ())\r\n* 2 EXPUNGE\r\n"), S::Expect("DONE"),
        S::Send("U0001 OK\r\n")},
       false, "", true},
      // RFC 2177 lets the server end IDLE itself; a DONE after that would
      // be a bad command.
      {"server ends it", {S::Expect("U0001 IDLE"), S::Send("+ idling\r\nU0001 OK IDLE terminated\r\n")}, false,
       "IDLE 意外结束: U0001 OK IDLE terminated", false},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Whatever ended the wait, the connection is out of IDLE and usable.
    r.script.push_back(S::Expect("U0002 NOOP"));
    r.script.push_back(S::Send("U0002 OK\r\n"));
    auto c = Start(r.script);
    ASSERT_TRUE(c);
    auto got = c->WaitIdle({}, 200ms);
    if (r.not_supported) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().Is(ErrIdleNotSupported()));
      EXPECT_EQ(got.error().Text(), "服务器不支持 IDLE");
    } else if (!r.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Text(), r.error);
    } else {
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_EQ(*got, r.changed);
    }
    // DONE carries no tag, so the next command is U0002 in every row.
    EXPECT_TRUE(c->Cmd("NOOP").result);
    Finish(c);
  }
}

TEST_F(ConversationTest, ForceCloseFromAnotherTaskEndsIdle) {
  // How the engine preempts a watcher: another task breaks the connection.
  auto c = Start({S::Expect("U0001 IDLE"), S::Send("+ idling\r\n"), S::AwaitClose()});
  ASSERT_TRUE(c);
  std::atomic<int> calls = 0;
  c->SetOnClose([&] { ++calls; });
  std::thread breaker([&] {
    std::this_thread::sleep_for(100ms);  // let the owner block in the idle phase
    (void)c->ForceClose();
  });
  auto start = std::chrono::steady_clock::now();
  // Ten minutes is far beyond the 1 s bound below, so only the close can end the wait. It counts
  // as a normal end without changes, not as an error.
  auto got = c->WaitIdle({}, 10min);
  breaker.join();
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_FALSE(*got);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(c->Close());
  EXPECT_EQ(calls, 1);
  Finish(c);
}

TEST_F(ConversationTest, AppendWire) {
  {
    // {7} counts a, CR LF, bc, CR LF: 1 + 2 + 2 + 2. The data goes out only after the "+".
    auto c = Start({
        S::Expect(R"(U0001 APPEND "Sent" (\Seen) {7})"), S::Send("+ Ready\r\n"), S::Expect("a"), S::Expect("bc"),
        S::Send("U0001 OK [APPENDUID 1 9] Append completed.\r\n"),
    });
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->Append("Sent", "\\Seen", "a\r\nbc\r\n"));
    Finish(c);
  }
  {
    // The first line after APPEND decides: an untagged "* OK" fails the call even though a "+"
    // follows, and the script expects no data.
    auto c = Start({S::Expect(R"(U0001 APPEND "Sent" (\Seen) {1})"), S::Send("* OK hello\r\n+ go\r\n")});
    ASSERT_TRUE(c);
    auto st = c->Append("Sent", "\\Seen", "x");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), "APPEND 握手失败: * OK hello");
    Finish(c);
  }
}

TEST_F(ConversationTest, CallerTextIsCheckedBeforeAnythingIsSent) {
  // The server sees only LOGOUT: every refused call sent nothing.
  auto c = Start({S::Expect(R"(U0001 UID SEARCH HEADER "X-Evil ALL" "<a@b>")"), S::Send("* SEARCH 3 1\r\nU0001 OK\r\n"),
                  S::Expect("U0002 LOGOUT"), S::Send("U0002 OK\r\n")});
  ASSERT_TRUE(c);
  // No UID can follow 4294967295, the largest 32-bit value, and adding one would wrap to 0. The
  // answer is empty without a command.
  EXPECT_EQ(c->UIDSearchAfter(4294967295u).value(), std::vector<uint32_t>{});
  struct Row {
    const char* name;
    Status st;
    const char* error;
  } rows[] = {
      {"select", c->Select("INBOX\r\nU0099 DELETE INBOX"), "mailbox name contains CR, LF or NUL"},
      {"move", c->UIDBatchMoveOrCopyDelete({1}, std::string("A\0B", 3)), "mailbox name contains CR, LF or NUL"},
      {"flag", c->UIDBatchStoreFlag({1}, "\\Seen) (\\Deleted", true), "invalid IMAP flag \"\\Seen) (\\Deleted\""},
      {"append flags", c->Append("Sent", "\\Seen\r\n", "x"), "flag contains CR, LF or NUL"},
      {"search value", c->UIDSearchHeader("Message-ID", "<a>\r\nU1 LOGOUT").has_value() ? Ok() : Fail("search value contains CR, LF or NUL"),
       "search value contains CR, LF or NUL"},
  };
  for (const auto& r : rows) {
    ASSERT_FALSE(r.st) << r.name;
    EXPECT_EQ(r.st.error().Text(), r.error) << r.name;
  }
  // Quoting keeps ALL inside the header name instead of making it a search key. U0001 shows that
  // the refused calls used up no tag, and the reply 3 1 comes back sorted.
  EXPECT_EQ(c->UIDSearchHeader("X-Evil ALL", "<a@b>").value(), (std::vector<uint32_t>{1, 3}));
  EXPECT_TRUE(c->Close());
  Finish(c);
}

TEST_F(ConversationTest, EightBitNamesGoAsLiterals) {
  // {8} counts bytes: Données has seven letters, and é takes two. In the DELETE the server refuses
  // the continuation, so the name itself is not sent.
  auto c = Start({S::Expect("U0001 SELECT {8}"), S::Send("+ Ready for literal data\r\n"), S::Expect("Données"),
                  S::Send("* 0 EXISTS\r\nU0001 OK [READ-WRITE] Select completed.\r\n"),
                  S::Expect("U0002 DELETE {8}"), S::Send("U0002 BAD no literals here\r\n")});
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->Select("Données"));
  auto st = c->DeleteMailbox("Données");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "IMAP literal continuation refused: U0002 BAD no literals here");
  Finish(c);
}

TEST_F(ConversationTest, CloseCallbackRunsOnce) {
  auto c = Start({S::AwaitClose()});
  ASSERT_TRUE(c);
  int calls = 0;
  c->SetOnClose([&] { ++calls; });
  EXPECT_TRUE(c->ForceClose());
  EXPECT_TRUE(c->Close());
  EXPECT_TRUE(c->ForceClose());
  EXPECT_EQ(calls, 1);
  // A callback set after the close is not called, neither at once nor by the destructor.
  c->SetOnClose([&] { ++calls; });
  c.reset();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(server_->Finish(), "");
}

TEST_F(ConversationTest, LiteralEdgeSizes) {
  // 50 MiB, or 50 * 1024 * 1024. Cmd() keeps a literal of one byte less and drops one of this
  // size; UIDFetchMessages() keeps exactly this size.
  const size_t kCap = 52428800;
  std::string below(kCap - 1, 'a');
  std::string at(kCap, 'b');
  auto c = Start({
      S::Expect("U0001 X"),
      S::Send("* X {0}\r\n\r\n* Y {" + std::to_string(below.size()) + "}\r\n" + below + "\r\n* Z {" +
              std::to_string(at.size()) + "}\r\n" + at + " tail\r\nU0001 OK\r\n"),
      S::Expect("U0002 UID FETCH 4 (UID FLAGS RFC822.SIZE BODY.PEEK[])"),
      S::Send("* 1 FETCH (UID 4 BODY[] {" + std::to_string(at.size()) + "}\r\n" + at + ")\r\nU0002 OK\r\n"),
  }, sm::kPlain, Patient());
  ASSERT_TRUE(c);
  Response r = c->Cmd("X");
  ASSERT_TRUE(r.result) << r.result.error().Text();
  ASSERT_EQ(r.literals.size(), 3u);
  EXPECT_EQ(r.literals[0], "");
  EXPECT_EQ(r.literals[1].size(), below.size());
  EXPECT_EQ(r.literals[2], "") << "the 50 MiB literal is dropped but keeps its place";
  EXPECT_EQ(r.lines.back(), " tail");
  auto f = c->UIDFetchMessages({4});
  ASSERT_TRUE(f.result) << f.result.error().Text();
  ASSERT_EQ(f.messages.size(), 1u) << "FETCH keeps exactly 50 MiB";
  EXPECT_EQ(f.messages[0].Raw.size(), at.size());
  // The reply has no RFC822.SIZE, so Size follows from the length of the body.
  EXPECT_EQ(f.messages[0].Size, static_cast<int64_t>(at.size()));
  Finish(c);
}

TEST_F(ConversationTest, BadServerInput) {
  struct Row {
    const char* name;
    // 99999999999999999999 is above the 64-bit maximum of 18446744073709551615, so it must be
    // refused and not wrap. After garbage, an oversized line or such a size the client no longer
    // knows where the next reply starts, so it closes the connection itself.
    std::vector<S::Step> script;
    std::string error;   // the whole text, or its beginning when it ends in "..."
    bool closed;         // the client dropped the connection itself
    // Holds an address, so the net::Err functions have to return references to lasting objects;
    // the pointer comparison below also needs the same object on each call. Null means the kind is
    // not checked.
    const Error* is;
  } rows[] = {
      {"truncated literal",
       {S::Expect("U0001 UID FETCH 1 (UID FLAGS RFC822.SIZE BODY.PEEK[])"), S::Send("* 1 FETCH (UID 1 BODY[] {10}\r\nabc"),
        S::Close()},
       "read tcp 127.0.0.1:...", false, &net::ErrEOF()},
      {"bye in the middle",
       {S::Expect("U0001 UID FETCH 1 (UID FLAGS RFC822.SIZE BODY.PEEK[])"), S::Send("* BYE Shutting down\r\n"), S::Close()},
       "server closed the connection (BYE Shutting down): read tcp ...", false, &net::ErrEOF()},
      {"garbage after a literal",
       {S::Expect("U0001 UID FETCH 1 (UID FLAGS RFC822.SIZE BODY.PEEK[])"),
        S::Send("* 1 FETCH (UID 1 BODY[] {3}\r\nabc garbage (\r\nU0001 OK\r\n"), S::AwaitClose()},
       "read response: FETCH record not closed before \"U0001 OK\"", true, nullptr},
      {"literal size overflows",
       {S::Expect("U0001 UID FETCH 1 (UID FLAGS RFC822.SIZE BODY.PEEK[])"),
        S::Send("* 1 FETCH (UID 1 BODY[] {99999999999999999999}\r\n"), S::AwaitClose()},
       "read response: literal size out of range: {99999999999999999999}", true, nullptr},
      {"server stops answering",
       {S::Expect("U0001 UID FETCH 1 (UID FLAGS RFC822.SIZE BODY.PEEK[])"), S::Send("* 1 FETCH (UID 1"),
        S::Pause(3s)},
       "read tcp 127.0.0.1:...", false, &net::ErrTimeout()},
      {"line over 64 MiB",
       {S::Expect("U0001 UID FETCH 1 (UID FLAGS RFC822.SIZE BODY.PEEK[])"),
        S::Send("* 1 FETCH (UID 1 X " + std::string((size_t{64} << 20) + 10, 'x')), S::AwaitClose()},
       "read response: response line longer than 67108864 bytes: * 1 FETCH (UID 1 X xxx...", true, nullptr},
      {"fetch refused",
       {S::Expect("U0001 UID FETCH 1 (UID FLAGS RFC822.SIZE BODY.PEEK[])"),
        S::Send("* 1 FETCH (UID 1 BODY[] {1}\r\nx)\r\nU0001 NO [SERVERBUG] half done\r\n")},
       "UID FETCH 失败: NO [SERVERBUG] half done", false, nullptr},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Only the stalled server is about time.
    auto c = Start(r.script, sm::kPlain, r.is == &net::ErrTimeout() ? Short() : Patient());
    ASSERT_TRUE(c);
    auto f = c->UIDFetchMessages({1});
    ASSERT_FALSE(f.result);
    const std::string& text = f.result.error().Text();
    if (r.error.ends_with("...")) {
      // Parts such as the port change from run to run or are too long to write out, so those rows
      // end in "..."; after cutting the three characters only the beginning is compared.
      EXPECT_EQ(text.substr(0, r.error.size() - 3), r.error.substr(0, r.error.size() - 3)) << text;
    } else {
      EXPECT_EQ(text, r.error);
    }
    if (r.is != nullptr) {
      EXPECT_TRUE(f.result.error().Is(*r.is)) << text;
    }
    if (r.closed) {
      auto next = c->UIDSearchAll();
      ASSERT_FALSE(next);
      EXPECT_TRUE(next.error().Is(net::ErrClosed())) << next.error().Text();
    }
    if (std::string(r.name) == "fetch refused") {
      ASSERT_EQ(f.messages.size(), 1u) << "records read before the refusal are kept";
      EXPECT_EQ(f.messages[0].Raw, "x");
    }
    Finish(c);
  }
}

TEST_F(ConversationTest, FloodOfEmptyLinesHitsTheAnswerCap) {
  // Each held line costs memory beyond its bytes: bare line feeds must run
  // into the cap of one answer like long lines do.
  server_ = std::make_unique<ScriptedServer>(std::vector<S::Step>{
      S::Send(kGreeting), S::Expect("U0001 NOOP"),
      S::Send(std::string(2200000, '\n') + "U0001 OK\r\n"), S::AwaitClose()});
  auto c = DialIMAP({}, "127.0.0.1", server_->port(), sm::kPlain, Patient());
  ASSERT_TRUE(c);
  // 2200000 line feeds are about 2 MiB of input against a cap of 256 MiB, so an empty line must be
  // charged with at least 123 bytes: 122 * 2200000 is 268400000, just under 268435456.
  Response r = (*c)->Cmd("NOOP");
  ASSERT_FALSE(r.result);
  EXPECT_EQ(r.result.error().Text(), "read response: response larger than 268435456 bytes");
  // The server may not get all of its flood out before we hang up.
  c->reset();
  server_.reset();
}

TEST_F(ConversationTest, DialFailures) {
  int closed_port;
  {
    ScriptedServer gone({S::Close()});
    // The port is noted while its server lives and used after the block has destroyed it, so
    // nothing listens there and the connect is refused.
    closed_port = gone.port();
    auto c = DialIMAP({}, "127.0.0.1", closed_port, sm::kPlain, Short());
  }
  auto refused = DialIMAP({}, "127.0.0.1", closed_port, sm::kPlain, Short());
  ASSERT_FALSE(refused);
  std::string addr = "127.0.0.1:" + std::to_string(closed_port);
  EXPECT_EQ(refused.error().Text(), "连接 IMAP 服务器 " + addr + " 失败: dial tcp " + addr + ": connect: Connection refused");

  struct Row {
    const char* name;
    std::vector<S::Step> script;
    std::string error_start;
    const Error* is;
  } rows[] = {
      {"no greeting", {S::Pause(3s)}, "读取 IMAP 欢迎语失败: read tcp", &net::ErrTimeout()},
      {"starttls refused", {S::Send(kGreeting), S::Expect("U0001 STARTTLS"), S::Send("U0001 BAD not here\r\n")},
       "STARTTLS 失败: IMAP 错误: BAD not here", nullptr},
      {"stalled handshake", {S::Send(kGreeting), S::Expect("U0001 STARTTLS"), S::Send("U0001 OK go\r\n"), S::Pause(3s)},
       "STARTTLS 握手失败: tls handshake tcp", &net::ErrTimeout()},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    ScriptedServer srv(r.script, certs_);
    auto start = std::chrono::steady_clock::now();
    IMAPTimeouts timeouts = Short();
    // Short() allows 10 s for the greeting, which would outlast the 3 s pause; here the limit
    // itself has to end the first row.
    timeouts.greeting = 300ms;
    auto c = DialIMAP({}, "127.0.0.1", srv.port(), sm::kStartTLS, timeouts);
    ASSERT_FALSE(c);
    EXPECT_TRUE(c.error().Text().starts_with(r.error_start)) << c.error().Text();
    if (r.is != nullptr) {
      EXPECT_TRUE(c.error().Is(*r.is)) << c.error().Text();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  }
}

TEST_F(ConversationTest, StartTLSIgnoresRepliesSentBeforeTheHandshake) {
  // An attacker on the path appends a fake "login OK" to the server's
  // go-ahead; only what arrives over TLS may count.
  auto c = Start(
      {S::Expect("U0001 STARTTLS"), S::Send("U0001 OK Begin TLS now\r\nU0002 OK injected\r\n"), S::StartTLS(),
       S::Expect(R"(U0002 LOGIN "u" "p")"), S::Send("U0002 NO [AUTHENTICATIONFAILED] real answer\r\n")},
      sm::kStartTLS);
  ASSERT_TRUE(c);
  // Login without ID makes LOGIN take U0002, the very tag of the injected line. Had those bytes
  // survived the switch to TLS, the login would seem accepted; the NO proves they were thrown
  // away.
  auto st = c->Login("u", "p", false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "IMAP 错误: NO [AUTHENTICATIONFAILED] real answer");
  Finish(c);
}

}  // namespace
}  // namespace corvane::protocols::imap
