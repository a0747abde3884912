// Opening, quoting and exporting a message whose body was never loaded:
// the body comes from Dovecot, read-only, and a server that cannot be
// reached leaves the stored message as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/app.h"
#include "mail_fixture.h"
#include "protocols/mime/message_parser.h"
#include "support/dovecot.h"

namespace corvane::app {
namespace {

using corvane::testing::Dovecot;
using corvane::testing::ReadFile;

// Delivers one raw message to a fresh Dovecot mailbox, stores a row for the same UID without a
// body, and lets App operations fetch what is missing. The results are checked in the returned
// value, in the store and in the flags the server keeps. SetUpWith must run first in each case, as
// it creates the user and starts the App; its port decides whether the server can be reached.
constexpr const char* kPassword = "body-secret";
constexpr const char* kRaw =
    "From: Shop <news@shop.example>\r\n"
    "To: someone@example.test\r\n"
    "Subject: Your order has shipped\r\n"
    "Date: Thu, 05 Mar 2026 08:07:09 +0800\r\n"
    "Message-ID: <order-1@shop.example>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "\r\n"
    "Your parcel is on its way.\r\n"
    "Track it at https://shop.example/track\r\n";

// The text body as the parser gives it: the message's own line ends.
constexpr const char* kBody = "Your parcel is on its way.\r\nTrack it at https://shop.example/track\r\n";

class BodyLoad : public testing::MailAppFixture {
 protected:
  // One user per case with the message delivered as UID 1; the store holds
  // its header row only. port 0: the account's server cannot be reached.
  void SetUpWith(int port) {
    // The server is shared by the cases, so each takes a new user. That keeps the delivered
    // message at UID 1 and its flags untouched by other cases.
    user = Dovecot::Shared().NewUser(kPassword, "body");
    ASSERT_TRUE(Dovecot::Shared().Deliver(user, "INBOX", kRaw)) << Dovecot::Shared().Log();

    models::MailAccount a = testing::QuietAccount("acc");
    a.EmailAddress = user;
    a.IMAPHost = "127.0.0.1";
    a.IMAPPort = port;
    a.IMAPSecurity = models::security_mode::kPlain;
    models::MailFolder inbox = store::testing::Folder("acc", "INBOX");
    // The 1 must match the UID of the delivered message, as it is what links this row to the mail
    // on the server.
    row = store::testing::Message(inbox, 1);
    row.Subject = "Your order has shipped";
    row.From = {"Shop", "news@shop.example"};
    row.Snippet = "stored snippet";
    row.IsBodyLoaded = false;
    Seed([&](store::MailStore& s) {
      ASSERT_TRUE(s.UpsertAccount(a).has_value());
      ASSERT_TRUE(s.UpsertFolders({inbox}).has_value());
      testing::Upsert(s, {row});
    });
    // The password goes into the vault of the same data directory before Start, so the App can log
    // in when a body is first needed.
    SavePassword("acc", kPassword);
    Start();
    ASSERT_TRUE(app->HasStore());
  }

  // Asks the server through doveadm instead of the App, so the flags seen do not depend on the
  // code under test.
  std::string ServerFlags() {
    std::string out;
    Dovecot::Shared().Doveadm("fetch -u " + user + " flags mailbox INBOX uid 1", &out);
    return out;
  }

  std::string user;
  models::MailMessage row;
};

TEST_F(BodyLoad, TheDetailLoadsTheBodyWithoutMarkingItSeen) {
  SetUpWith(Dovecot::Shared().imap_port());
  auto detail = app->GetMessageDetail(row.ID);
  ASSERT_TRUE(detail.has_value() && *detail) << (detail ? "null" : detail.error().Text());
  const models::MailMessage& m = (*detail)->Message;
  EXPECT_TRUE(m.IsBodyLoaded);
  EXPECT_EQ(m.TextBody, kBody);
  EXPECT_FALSE(m.IsRead);

  // Reads through a second store handle, which shows that the loaded body was written to disk and
  // not just returned to the caller.
  auto stored = OpenStore()->FetchMessageDetail(row.ID);
  ASSERT_TRUE(stored.has_value() && *stored);
  EXPECT_TRUE((*stored)->IsBodyLoaded);
  EXPECT_FALSE((*stored)->IsRead);
  const std::string flags = ServerFlags();
  // Must come before the check for \Seen: empty output from a failed doveadm call would contain no
  // \Seen either and pass that check for the wrong reason.
  EXPECT_NE(flags.find("flags:"), std::string::npos) << flags;
  EXPECT_EQ(flags.find("\\Seen"), std::string::npos) << flags;
}

TEST_F(BodyLoad, QuotingAndExportLoadTheBodyFirst) {
  SetUpWith(Dovecot::Shared().imap_port());
  auto quoted = app->BuildQuotedReply(row.ID, "reply");
  ASSERT_TRUE(quoted.has_value()) << quoted.error().Text();
  // The row holds no text body at the start, so the quoted line can only come from the server.
  EXPECT_NE(quoted->QuotedPlain.find("> Your parcel is on its way."), std::string::npos) << quoted->QuotedPlain;

  const std::filesystem::path chosen = tmp / "order.eml";
  ports.dialogs->save_answers = {chosen.string()};
  ASSERT_TRUE(app->ExportMessageEML(row.ID).has_value());
  // Export is compared by parsing the file again, which gives the body with its CRLF line ends.
  auto parsed = protocols::mime::ParseRawMessage("exported::1", ReadFile(chosen));
  EXPECT_EQ(parsed.TextBody, kBody);
  EXPECT_EQ(ServerFlags().find("\\Seen"), std::string::npos);
}

TEST_F(BodyLoad, AServerOutOfReachLeavesTheStoredMessage) {
  // Nothing is expected to listen on a port just picked as free, so the connection fails.
  SetUpWith(corvane::testing::PickFreePort());
  auto detail = app->GetMessageDetail(row.ID);
  // A failed load is no error for the caller: the detail still arrives with its stored snippet,
  // the body stays marked as not loaded, and the prepared HTML is empty.
  ASSERT_TRUE(detail.has_value() && *detail) << (detail ? "null" : detail.error().Text());
  EXPECT_FALSE((*detail)->Message.IsBodyLoaded);
  EXPECT_EQ((*detail)->Message.Snippet, "stored snippet");
  EXPECT_EQ((*detail)->PreparedHTML, "");
}

}  // namespace
}  // namespace corvane::app
