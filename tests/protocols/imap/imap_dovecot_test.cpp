// The IMAP client against a real Dovecot started by this program.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "protocols/imap/client.h"
#include "protocols/imap/mutf7.h"
#include "support/dovecot.h"

namespace corvane::protocols::imap {
namespace {

using namespace std::chrono_literals;
using corvane::testing::Dovecot;
namespace sm = models::security_mode;

// Drives the client through sign-in, folder management, search and fetch, flags, moves, IDLE and a
// dropped session. Every test creates its own user on the one shared server, so mailboxes start
// empty and UIDs can be predicted as 1, 2, 3 in delivery order. Mail is delivered through the
// server helper, then read back over one or two client connections, with a mailbox selected before
// any UID command. Message builds the mail for number n from n alone, so a test can call it again
// and compare bytes or sizes with what the server returns.
std::string Message(int n, const std::string& extra_header = "") {
  return "From: Alice <alice@example.com>\r\n"
         "To: bob@example.com\r\n"
         "Subject: Message " + std::to_string(n) + "\r\n"
         "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
         "Message-ID: <m" + std::to_string(n) + "@example.com>\r\n" + extra_header +
         "\r\n"
         "Body of message " + std::to_string(n) + "\r\n";
}

class DovecotTest : public ::testing::Test {
 protected:
  Dovecot& dc = Dovecot::Shared();

  // Dials and logs in, choosing the port that matches the mode. It returns a value, so it can't
  // use ASSERT macros, which need a void function. A failed dial gives nullptr, which callers must
  // check. A failed login is only recorded as a test failure, and the client is still returned.
  std::unique_ptr<IMAPClient> Connect(const std::string& user, const std::string& password,
                                      const models::SecurityMode& mode = sm::kPlain) {
    int port = mode == sm::kImplicitTLS ? dc.imaps_port() : dc.imap_port();
    auto c = DialIMAP({}, "127.0.0.1", port, mode);
    EXPECT_TRUE(c) << c.error().Text();
    if (!c) return nullptr;
    auto st = (*c)->Login(user, password, false);
    EXPECT_TRUE(st) << st.error().Text() << "\n" << dc.Log();
    return std::move(*c);
  }
};

TEST_F(DovecotTest, SignsInOverEverySecurityMode) {
  struct Row {
    const char* name;
    const char* mode;
    const char* host;
    int port;
  } rows[] = {
      {"plain", sm::kPlain, "127.0.0.1", dc.imap_port()},
      {"starttls by address", sm::kStartTLS, "127.0.0.1", dc.imap_port()},
      {"implicit tls by name", sm::kImplicitTLS, "localhost", dc.imaps_port()},
      {"implicit tls by address", sm::kImplicitTLS, "127.0.0.1", dc.imaps_port()},
  };
  std::string user = dc.NewUser("secret");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto c = DialIMAP({}, r.host, r.port, r.mode);
    // ASSERT leaves the whole test, not just this row, so a failed dial skips the remaining modes;
    // the EXPECT checks below let the loop go on.
    ASSERT_TRUE(c) << c.error().Text();
    auto st = (*c)->Login(user, "secret", true);
    EXPECT_TRUE(st) << st.error().Text();
    EXPECT_TRUE((*c)->Select("INBOX"));
    EXPECT_TRUE((*c)->Close());
  }
}

TEST_F(DovecotTest, PasswordsQuotedLiteralAndRefused) {
  // The first password has the two characters that need a backslash escape inside an IMAP quoted
  // string. The second has bytes outside ASCII, which a quoted string can't carry.
  struct Row {
    const char* name;
    std::string password;
  } rows[] = {
      {"quote and backslash", R"(pa"ss\word)"},
      {"non-ascii goes as literal", "pässwörd"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::string user = dc.NewUser(r.password);
    auto c = DialIMAP({}, "127.0.0.1", dc.imap_port(), sm::kPlain);
    ASSERT_TRUE(c);
    auto st = (*c)->Login(user, r.password, false);
    EXPECT_TRUE(st) << st.error().Text() << "\n" << dc.Log();
    // The refusal needs a connection of its own: the first one is already signed in, and IMAP
    // allows LOGIN only before authentication.
    auto wrong = DialIMAP({}, "127.0.0.1", dc.imap_port(), sm::kPlain);
    ASSERT_TRUE(wrong);
    auto refused = (*wrong)->Login(user, r.password + "x", false);
    ASSERT_FALSE(refused);
    // The text is matched in full, so both the client's prefix and the server's tagged reply with
    // its response code are pinned.
    EXPECT_EQ(refused.error().Text(), "IMAP 错误: NO [AUTHENTICATIONFAILED] Authentication failed.");
  }
}

TEST_F(DovecotTest, XOAuth2GoodAndRefused) {
  // The string set here as the user's password is the one the server later accepts as the bearer
  // token; any other token is refused.
  std::string user = dc.NewUser("token-123");
  auto good = DialIMAP({}, "127.0.0.1", dc.imaps_port(), sm::kImplicitTLS);
  ASSERT_TRUE(good);
  auto st = (*good)->AuthenticateXOAuth2(user, "token-123");
  EXPECT_TRUE(st) << st.error().Text();
  EXPECT_TRUE((*good)->Select("INBOX"));

  auto bad = DialIMAP({}, "127.0.0.1", dc.imaps_port(), sm::kImplicitTLS);
  ASSERT_TRUE(bad);
  auto refused = (*bad)->AuthenticateXOAuth2(user, "expired");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "XOAUTH2 认证失败（请在账号设置中重新授权登录）: NO [AUTHENTICATIONFAILED] Authentication failed.");
}

TEST_F(DovecotTest, ListsSpecialUseNestedQuotedAndEncodedNames) {
  std::string user = dc.NewUser("pw");
  auto c = Connect(user, "pw");
  ASSERT_TRUE(c);
  // The parent "Projects" comes before its child. The other names need quoting with escapes or
  // modified UTF-7 on the wire.
  for (const char* name : {"Projects", "Projects/2024", "Say \"hi\" \\o", "已删除", "日本語"}) {
    auto st = c->CreateMailbox(name);
    EXPECT_TRUE(st) << name << ": " << st.error().Text();
  }
  auto folders = c->ListFolders("acc");
  ASSERT_TRUE(folders) << folders.error().Text();
  // Keyed by server name because display names can repeat: "Trash" and the encoded "已删除" both show
  // as "废纸篓" with the role "trash".
  std::map<std::string, std::pair<std::string, std::string>> got;  // server name -> (display, role)
  for (const auto& f : *folders) {
    EXPECT_EQ(f.ID, "acc::" + f.IMAPName);
    got[f.IMAPName] = {f.DisplayName, f.Role};
  }
  // The maps must be equal, so an extra folder fails as surely as a missing one. Sent, Drafts,
  // Trash, Junk and Archive are expected though the test never creates them: the server provides
  // them for a new user.
  std::map<std::string, std::pair<std::string, std::string>> want = {
      {"INBOX", {"收件箱", "inbox"}},
      {"Sent", {"已发送", "sent"}},
      {"Drafts", {"草稿箱", "drafts"}},
      {"Trash", {"废纸篓", "trash"}},
      {"Junk", {"垃圾邮件", "junk"}},
      {"Archive", {"归档", "archive"}},
      {"Projects", {"Projects", "custom"}},
      {"Projects/2024", {"Projects/2024", "custom"}},
      {"Say \"hi\" \\o", {"Say \"hi\" \\o", "custom"}},
      {ModifiedUTF7Encode("已删除"), {"废纸篓", "trash"}},
      {ModifiedUTF7Encode("日本語"), {"日本語", "custom"}},
  };
  EXPECT_EQ(got, want);

  // The new name has no slash, so the folder also moves out of "Projects" to the top level, and
  // its "ü" has to be encoded.
  ASSERT_TRUE(c->RenameMailbox("Projects/2024", "Projekte 2024 ü"));
  ASSERT_TRUE(c->DeleteMailbox("Say \"hi\" \\o"));
  folders = c->ListFolders("acc");
  ASSERT_TRUE(folders);
  std::vector<std::string> names;
  // Display names are compared here because the server name of the renamed folder is in its
  // encoded form.
  for (const auto& f : *folders) names.push_back(f.DisplayName);
  EXPECT_NE(std::find(names.begin(), names.end(), "Projekte 2024 ü"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "Say \"hi\" \\o"), names.end());
  auto refused = c->DeleteMailbox("No such folder");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Text().starts_with("IMAP 错误: NO ")) << refused.error().Text();
}

TEST_F(DovecotTest, SelectSearchAndFetch) {
  std::string user = dc.NewUser("pw");
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(dc.Deliver(user, "INBOX", Message(i)));
  auto c = Connect(user, "pw");
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->Examine("INBOX"));
  EXPECT_EQ(c->LastExists(), 3);
  EXPECT_NE(c->LastUIDValidity(), 0u);
  // Three deliveries into a new mailbox took UIDs 1 to 3, so the next one is 4.
  EXPECT_EQ(c->LastUIDNext(), 4u);
  auto failed = c->Select("Missing");
  EXPECT_FALSE(failed);
  EXPECT_EQ(c->LastExists(), 3) << "a failed SELECT keeps the counters";
  // A failed SELECT leaves the session with no mailbox selected, so one must be opened again
  // before the searches.
  ASSERT_TRUE(c->Select("INBOX"));

  auto all = c->UIDSearchAll();
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::vector<uint32_t>{1, 2, 3}));
  auto after = c->UIDSearchAfter(1);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, (std::vector<uint32_t>{2, 3}));
  // "4:*" matches message 3 too; the filter drops it.
  EXPECT_EQ(c->UIDSearchAfter(3).value(), std::vector<uint32_t>{});
  // This is the largest 32-bit UID. Adding one to form the start of a range would wrap to 0, yet
  // the answer must still be empty.
  EXPECT_EQ(c->UIDSearchAfter(4294967295u).value(), std::vector<uint32_t>{});
  EXPECT_EQ(c->UIDSearchHeader("Message-ID", "<m2@example.com>").value(), std::vector<uint32_t>{2});

  auto headers = c->UIDFetchHeaders({3, 1});
  ASSERT_TRUE(headers.result) << headers.result.error().Text();
  ASSERT_EQ(headers.messages.size(), 2u);
  // In the server's order (message order), not the order asked for.
  EXPECT_EQ(headers.messages[1].UID, 3u);
  // Puts UID 3 at index 0 for the checks that follow.
  std::swap(headers.messages[0], headers.messages[1]);
  EXPECT_NE(headers.messages[0].Raw.find("Subject: Message 3\r\n"), std::string::npos);
  EXPECT_EQ(headers.messages[0].Raw.find("Body of"), std::string::npos);
  // Size is that of the whole message, even though Raw holds only the headers.
  EXPECT_EQ(headers.messages[0].Size, static_cast<int64_t>(Message(3).size()));
  EXPECT_FALSE(headers.messages[0].IsRead);

  auto full = c->UIDFetchMessages({2});
  ASSERT_TRUE(full.result);
  ASSERT_EQ(full.messages.size(), 1u);
  EXPECT_EQ(full.messages[0].Raw, Message(2));
  // BODY.PEEK: reading never marks the message seen.
  EXPECT_FALSE(c->UIDFetchFlags({2}).value()[2].IsRead);
  EXPECT_TRUE(c->UIDFetchMessages({}).messages.empty());
}

TEST_F(DovecotTest, FlagsAreSeenFromASecondConnection) {
  std::string user = dc.NewUser("pw");
  ASSERT_TRUE(dc.Deliver(user, "INBOX", Message(1)));
  ASSERT_TRUE(dc.Deliver(user, "INBOX", Message(2)));
  auto a = Connect(user, "pw");
  auto b = Connect(user, "pw");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->Select("INBOX"));
  ASSERT_TRUE(b->Select("INBOX"));
  // UID 1 gains \Seen here and loses it two calls later, ending as {false, false}. UID 2 keeps
  // \Seen and gains \Flagged, ending as {true, true}.
  ASSERT_TRUE(a->UIDBatchStoreFlag({1, 2}, "\\Seen", true));
  ASSERT_TRUE(a->UIDStoreFlag(2, "\\Flagged", true));
  ASSERT_TRUE(a->UIDStoreFlag(1, "\\Seen", false));
  auto flags = b->UIDFetchFlags({1, 2});
  ASSERT_TRUE(flags);
  EXPECT_EQ((*flags)[1], (IMAPFlags{false, false}));
  EXPECT_EQ((*flags)[2], (IMAPFlags{true, true}));
  // The parenthesis in this flag would close the flag list early if it were sent as it stands, so
  // the call has to fail.
  auto bad = a->UIDStoreFlag(1, "\\Seen) (\\Deleted", true);
  EXPECT_FALSE(bad);
}

TEST_F(DovecotTest, MoveAppendAndDelete) {
  std::string user = dc.NewUser("pw");
  for (int i = 1; i <= 4; ++i) ASSERT_TRUE(dc.Deliver(user, "INBOX", Message(i)));
  auto c = Connect(user, "pw");
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->Select("INBOX"));
  ASSERT_TRUE(c->UIDBatchMoveOrCopyDelete({1, 3}, "Archive"));
  EXPECT_EQ(c->UIDSearchAll().value(), (std::vector<uint32_t>{2, 4}));
  // UIDs stay fixed when other messages leave. After 1 and 3 move away, the last message is still
  // UID 4, though only two remain.
  ASSERT_TRUE(c->UIDDeletePermanent({4}));
  EXPECT_EQ(c->UIDSearchAll().value(), (std::vector<uint32_t>{2}));

  std::string sent = Message(9);
  ASSERT_TRUE(c->Append("Sent", "\\Seen", sent));
  ASSERT_TRUE(c->Examine("Archive"));
  EXPECT_EQ(c->LastExists(), 2);
  // EXAMINE opens a mailbox read-only, so Sent is opened with SELECT for the expunge below.
  ASSERT_TRUE(c->Select("Sent"));
  auto got = c->UIDFetchMessages(c->UIDSearchAll().value());
  ASSERT_EQ(got.messages.size(), 1u);
  EXPECT_EQ(got.messages[0].Raw, sent);
  EXPECT_TRUE(got.messages[0].IsRead);
  // Nothing here was marked \Deleted, and a plain EXPUNGE would leave the message in place.
  // ExpungeAll must empty the mailbox regardless.
  ASSERT_TRUE(c->ExpungeAll());
  EXPECT_TRUE(c->UIDSearchAll().value().empty());
  EXPECT_FALSE(c->Append("No such folder", "\\Seen", sent));
}

TEST_F(DovecotTest, IdleWakesOnDeliveryAndEndsOnCancel) {
  std::string user = dc.NewUser("pw");
  auto c = Connect(user, "pw");
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->Select("INBOX"));
  // Delivered before or during IDLE: either way the server reports it.
  std::thread deliver([&] { dc.Deliver(user, "INBOX", Message(1)); });
  auto changed = c->WaitIdle({}, 10s);
  // Joined before the assertion, because ASSERT returns on failure and destroying a thread that is
  // still joinable terminates the program.
  deliver.join();
  ASSERT_TRUE(changed) << changed.error().Text();
  EXPECT_TRUE(*changed);
  // DONE was sent and answered: the connection is usable.
  EXPECT_EQ(c->UIDSearchAll().value(), std::vector<uint32_t>{1});

  // The context expires after 200ms while the wait itself allows 10 minutes, so only the context
  // can end it in time. That counts as success with the value false, not as an error. The 1200ms
  // limit leaves a second for ending IDLE.
  auto [ctx, cancel] = Context::WithTimeout({}, 200ms);
  auto start = std::chrono::steady_clock::now();
  auto quiet = c->WaitIdle(ctx, 10min);
  auto took = std::chrono::steady_clock::now() - start;
  cancel();
  ASSERT_TRUE(quiet) << quiet.error().Text();
  EXPECT_FALSE(*quiet);
  EXPECT_LT(took, 1200ms);
  EXPECT_TRUE(c->Select("INBOX"));
}

TEST_F(DovecotTest, DroppedConnectionFailsTheNextCommand) {
  std::string user = dc.NewUser("pw");
  auto c = Connect(user, "pw");
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->Select("INBOX"));
  ASSERT_EQ(dc.Doveadm("kick '" + user + "'"), 0);
  // kick returns before the IMAP process has sent its BYE and closed; wait
  // until the server no longer lists the session.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::string who;
    (void)dc.Doveadm("who '" + user + "'", &who);
    if (who.find(user) == std::string::npos) break;
    // Bounds the polling: a session still listed after ten seconds fails the test instead of
    // looping forever.
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "session still listed: " << who;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto r = c->UIDSearchAll();
  ASSERT_FALSE(r);
  // The error must carry the server's BYE, not merely report a closed connection.
  EXPECT_NE(r.error().Text().find("BYE"), std::string::npos) << r.error().Text();
}

}  // namespace
}  // namespace corvane::protocols::imap
