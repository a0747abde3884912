// The list, reader and compose operations over a real store; sending and
// drafts through aiosmtpd and Dovecot.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/dispatcher.h"
#include "common/base64.h"
#include "common/json.h"
#include "common/utf8.h"
#include "mail_fixture.h"
#include "models/ids.h"
#include "protocols/quote/quote_markup.h"
#include "services/highlights/smart_highlights.h"
#include "support/aiosmtpd_fixture.h"
#include "support/dovecot.h"

namespace corvane::app {
namespace {

namespace role = models::folder_role;
using corvane::testing::AiosmtpdServer;
using corvane::testing::Dovecot;
using store::testing::Folder;
using testing::StoredAttachment;

// 5 March 2026, 08:07:09 in the computer's zone.
Time LocalMarch5() {
  // The civil time is first read as if it were UTC, then the local offset is taken off. In a zone
  // at +08:00, 08:07:09 UTC less 28800 seconds is 00:07:09 UTC, which a local clock there shows as
  // 08:07:09. The quote test needs this, because it compares a printed local time.
  const int64_t as_utc = Time::FromCivil(2026, 3, 5, 8, 7, 9, 0, 0).Unix();
  return Time::FromUnix(as_utc - LocalOffsetAt(as_utc));
}

// Runs the real app over a store seeded with two accounts, so list, detail and quote results can
// be checked against known messages. SetUp builds the rows in memory, writes them through Seed and
// only then starts the app. The tests keep using the in-memory copies to name the IDs and texts
// they expect, and read the store again through OpenStore where the stored state matters.
class ReaderOps : public testing::MailAppFixture {
 protected:
  void SetUp() override {
    inbox = Folder("acc", "INBOX");
    projects = Folder("acc", "Projects", role::kCustom);
    sent = Folder("acc", "Sent", role::kSent);
    archive = Folder("acc", "Archive", role::kArchive);
    other_inbox = Folder("other", "INBOX");

    // The two flags are read, then starred. Together the rows cover the combinations the filters
    // need: uids 1, 3, 4 and 7 are unread and 2, 3, 6 and 7 are starred, so starred and unread
    // leaves 3 and 7.
    auto row = [](const models::MailFolder& f, uint32_t uid, bool read, bool starred) {
      models::MailMessage m = store::testing::Message(f, uid);
      m.IsRead = read;
      m.IsStarred = starred;
      m.IsBodyLoaded = true;
      return m;
    };
    rows = {
        row(inbox, 1, false, false),     row(inbox, 2, true, true),     row(inbox, 3, false, true),
        row(projects, 4, false, false),  row(sent, 5, true, false),      row(archive, 6, true, true),
        row(other_inbox, 7, false, true), row(other_inbox, 8, true, false),
    };
    // Uid 2 is the only one of these rows with an attachment. With the reader message below it
    // makes up the whole answer of the attachments filter.
    rows[1].HasAttachments = true;
    rows[1].Attachments = {StoredAttachment(rows[1], 0, "a.txt", "text/plain", "a")};
    // The label is what puts uid 4 in the to-dos view, although it lies in a custom folder and not
    // in an inbox.
    rows[3].Label = "follow up";

    reader = store::testing::Message(inbox, 20);
    reader.Subject = "Your order has shipped";
    reader.From = {"Shop", "news@shop.example"};
    reader.Date = LocalMarch5();
    reader.IsBodyLoaded = true;
    reader.TextBody = "Hello\nsecond line\n";
    // One visible remote image, one image from the mail itself, one 1x1 remote image and an
    // unsubscribe link. The detail test counts the first as a blocked image and the third as a
    // tracker, so adding another image here changes both tests and counts.
    reader.HTMLBody =
        "<p>Hello <img src=\"https://img.shop.example/banner.png\"> <img src=\"cid:logo@shop\">"
        "<img src=\"https://t.shop.example/open.gif\" width=\"1\" height=\"1\"></p>"
        "<a href=\"https://shop.example/unsubscribe?u=1\">Unsubscribe</a>";
    // The content ID of the logo matches the cid: link in the HTML once its angle brackets are
    // taken off. The logo is inline and the PDF is not, which decides what a reply and a forward
    // carry along.
    reader.Attachments = {
        StoredAttachment(reader, 0, "logo.png", "image/png", "\x89PNG-logo", true, "<logo@shop>"),
        StoredAttachment(reader, 1, "invoice.pdf", "application/pdf", "%PDF-invoice"),
    };
    reader.HasAttachments = true;
    same_sender = store::testing::Message(inbox, 21);
    // Same sender but another subject, so the reader's sender count is 2.
    same_sender.From = reader.From;
    same_sender.Subject = "Another offer";
    same_sender.IsBodyLoaded = true;

    // An ASSERT inside the lambda returns from the lambda only; SetUp itself goes on.
    Seed([&](store::MailStore& s) {
      ASSERT_TRUE(s.UpsertAccount(testing::QuietAccount("acc")).has_value());
      ASSERT_TRUE(s.UpsertAccount(testing::QuietAccount("other")).has_value());
      ASSERT_TRUE(s.UpsertFolders({inbox, projects, sent, archive, other_inbox}).has_value());
      std::vector<models::MailMessage> all = rows;
      all.push_back(reader);
      all.push_back(same_sender);
      testing::Upsert(s, all);
      // The preferences are loaded, changed and saved whole, so settings other than these two keep
      // their stored values. Both blocks must be on for the detail test to see counts above zero.
      models::AppPreferences prefs = s.LoadPreferences();
      prefs.BlockTrackers = true;
      prefs.BlockRemoteImages = true;
      ASSERT_TRUE(s.SavePreferences(prefs).has_value());
    });
    Start();
    ASSERT_TRUE(app->HasStore());
  }

  // Returns the IDs as a set, so the order of the list is not checked here. Each row is also
  // checked for empty bodies and for highlights taken from subject and snippet alone. A failed
  // query records a test failure before the empty set is returned, so a case that wants no rows
  // cannot pass by error.
  std::set<std::string> Listed(const models::MessageListRequest& request) {
    auto got = app->QueryMessages(request);
    EXPECT_TRUE(got.has_value()) << got.error().Text();
    std::set<std::string> ids;
    if (!got) return ids;
    for (const auto& m : *got) {
      ids.insert(m.ID);
      EXPECT_TRUE(m.TextBody.empty() && m.HTMLBody.empty()) << m.ID << ": the list never loads bodies";
      EXPECT_EQ(m.Highlights, services::ExtractSmartHighlights(m.Subject, m.Snippet)) << m.ID;
    }
    return ids;
  }
  std::string Id(const models::MailFolder& f, uint32_t uid) { return models::ids::MessageID(f.ID, uid); }

  models::MailFolder inbox, projects, sent, archive, other_inbox;
  std::vector<models::MailMessage> rows;
  models::MailMessage reader, same_sender;
};

// The request fields are, in order, view, account, folder, search text and filter. An empty
// account takes in both accounts, and an empty filter works like "all" in the cases that use it.
TEST_F(ReaderOps, QueryMessagesMapsViewAndFilter) {
  // These two lie in the first account's inbox beside uids 1 to 3, so each unfiltered inbox case
  // has to list them too.
  const std::string r20 = reader.ID, r21 = same_sender.ID;
  struct Case {
    const char* name;
    models::MessageListRequest request;
    std::set<std::string> want;
  } cases[] = {
      {"unified inbox", {"unifiedInbox", "", "", "", "all"},
       {Id(inbox, 1), Id(inbox, 2), Id(inbox, 3), Id(other_inbox, 7), Id(other_inbox, 8), r20, r21}},
      {"an unknown view lists the inbox", {"junk", "acc", "", "", "all"},
       {Id(inbox, 1), Id(inbox, 2), Id(inbox, 3), r20, r21}},
      {"folder view of one account", {"folder", "acc", projects.ID, "", "all"}, {Id(projects, 4)}},
      {"folder view for another account lists nothing", {"folder", "other", projects.ID, "", "all"}, {}},
      {"sent", {"sent", "", "", "", ""}, {Id(sent, 5)}},
      {"archive", {"archive", "", "", "", ""}, {Id(archive, 6)}},
      {"starred and unread", {"starred", "", "", "", "unread"}, {Id(inbox, 3), Id(other_inbox, 7)}},
      {"inbox with attachments", {"unifiedInbox", "", "", "", "attachments"}, {Id(inbox, 2), r20}},
      {"inbox starred of one account", {"unifiedInbox", "other", "", "", "starred"}, {Id(other_inbox, 7)}},
      {"to-dos", {"todos", "", "", "", "all"}, {Id(projects, 4)}},
      {"search text", {"unifiedInbox", "", "", "shipped", "all"}, {r20}},
  };
  // The case name is printed with a mismatch, and the loop goes on to the remaining cases.
  for (const auto& c : cases) EXPECT_EQ(Listed(c.request), c.want) << c.name;
}

// Asks for the same message three times, with images blocked, allowed and blocked again, and then
// reads the store to see that none of these calls marked it read.
TEST_F(ReaderOps, DetailPreparesTheReaderAndNeverMarksRead) {
  auto detail = app->GetMessageDetail(reader.ID);
  // The result has two layers: the outer one fails with an error, the inner one is empty when
  // there is no such message. The text after << is evaluated only on failure, so error() is not
  // called on a good result.
  ASSERT_TRUE(detail.has_value() && *detail) << (detail ? "null" : detail.error().Text());
  const models::MessageDetailResult& d = **detail;
  EXPECT_EQ(d.Message.TextBody, reader.TextBody);
  EXPECT_EQ(d.BlockedTrackerCount, 1);
  EXPECT_EQ(d.BlockedRemoteImageCount, 1);
  EXPECT_EQ(d.PreparedHTML.find("img.shop.example"), std::string::npos) << d.PreparedHTML;
  EXPECT_EQ(d.PreparedHTML.find("open.gif"), std::string::npos) << d.PreparedHTML;
  EXPECT_EQ(d.UnsubscribeURL, "https://shop.example/unsubscribe?u=1");
  // The counts are compared with the store's own first; the literal 2 further down then pins the
  // number, so the two cannot agree on a wrong one.
  store::CorrespondenceCounts counts = OpenStore()->CountCorrespondence(&reader);
  EXPECT_EQ(d.SameSenderCount, counts.same_sender);
  EXPECT_EQ(d.SameSubjectCount, counts.same_subject);
  EXPECT_EQ(d.SameSenderCount, 2) << "the message and the other one from the shop";
  // The detail has the body at hand, so its highlights come from body and snippet joined by a
  // newline, where the list uses the snippet alone.
  EXPECT_EQ(d.Message.Highlights,
            services::ExtractSmartHighlights(reader.Subject, reader.TextBody + "\n" + reader.Snippet));

  // Images for this one answer: the remote image comes through, the tracker
  // still goes, and the preference is untouched.
  auto with_images = app->GetMessageDetailWithImages(reader.ID);
  ASSERT_TRUE(with_images.has_value() && *with_images);
  EXPECT_EQ((*with_images)->BlockedRemoteImageCount, 0);
  EXPECT_EQ((*with_images)->BlockedTrackerCount, 1);
  EXPECT_NE((*with_images)->PreparedHTML.find("https://img.shop.example/banner.png"), std::string::npos);
  EXPECT_EQ((*with_images)->PreparedHTML.find("open.gif"), std::string::npos);
  // A plain request after the one with images must block again, which shows that the permission
  // was not kept.
  auto again = app->GetMessageDetail(reader.ID);
  ASSERT_TRUE(again.has_value() && *again);
  EXPECT_EQ((*again)->BlockedRemoteImageCount, 1);

  auto stored = OpenStore()->FetchMessageDetail(reader.ID);
  ASSERT_TRUE(stored.has_value() && *stored);
  EXPECT_FALSE((*stored)->IsRead);

  // An unknown ID is a success with an empty result, not an error, and the dispatcher passes it to
  // the page as JSON null.
  auto missing = app->GetMessageDetail("acc::INBOX::404");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
  Dispatcher d2(app);
  auto json = d2.Call("GetMessageDetail", "[\"acc::INBOX::404\"]");
  ASSERT_TRUE(json.has_value()) << json.error().Text();
  EXPECT_EQ(*json, "null");
}

TEST_F(ReaderOps, TextFromMailReachesThePageAsValidUTF8) {
  models::MailMessage bad = store::testing::Message(inbox, 30);
  bad.IsBodyLoaded = true;
  // E9 would open a three-byte UTF-8 sequence, but a space follows, so only that one byte is
  // replaced and the space stays.
  bad.Subject = "caf\xE9 menu";  // Latin-1 left undecoded by a broken sender
  bad.TextBody = "price \xA3\x35 \xFF";
  testing::Upsert(*OpenStore(), {bad});
  Dispatcher d(app);
  for (const char* op : {"GetMessageDetail", "QueryMessages"}) {
    // The search word stands after the bad byte of the subject, so the search has to work on such
    // a text as well.
    const std::string args = std::string(op) == "QueryMessages"
                                 ? R"([{"view":"unifiedInbox","accountId":"","folderId":"","searchText":"menu","filter":"all"}])"
                                 : "[\"" + bad.ID + "\"]";
    auto json = d.Call(op, args);
    ASSERT_TRUE(json.has_value()) << json.error().Text();
    EXPECT_TRUE(utf8::Valid(*json)) << op;
    auto parsed = ParseJson(*json);
    ASSERT_TRUE(parsed.has_value()) << op;
    // The list answers with an array of messages, the detail with an object that holds the message
    // under a key.
    const Json& m = std::string(op) == "QueryMessages" ? (*parsed)[0] : (*parsed)["message"];
    EXPECT_EQ(m["subject"], "caf\uFFFD menu") << op;
    // value() falls back to an empty string, so the list may leave the body out or send it empty.
    EXPECT_EQ(m.value("textBody", std::string()), std::string(op) == "QueryMessages" ? "" : "price \uFFFD5 \uFFFD");
  }
}

// The lists must equal what the store gives for the same message; the size check also keeps two
// empty lists from passing.
TEST_F(ReaderOps, CorrespondenceListsAndCounts) {
  auto lists = app->GetCorrespondence(reader.ID);
  ASSERT_TRUE(lists.has_value()) << lists.error().Text();
  auto want = OpenStore()->FetchCorrespondence(reader.ID);
  ASSERT_TRUE(want.has_value());
  EXPECT_EQ(lists->SameSubject, want->same_subject);
  EXPECT_EQ(lists->SameSender, want->same_sender);
  ASSERT_EQ(lists->SameSender.size(), 2u);
}

TEST_F(ReaderOps, QuotedReplyAndForward) {
  auto reply = app->BuildQuotedReply(reader.ID, "replyAll");
  ASSERT_TRUE(reply.has_value()) << reply.error().Text();
  models::MailMessage stored = **OpenStore()->FetchMessageDetail(reader.ID);
  // "replyAll" is quoted exactly like "reply". The date is local and cut to minutes, so 08:07:09
  // is printed as 08:07.
  EXPECT_EQ(reply->QuotedHTML, protocols::quote::BuildQuotedBlockHTML("reply", "2026年03月05日 08:07", stored));
  EXPECT_EQ(reply->QuotedPlain, protocols::quote::BuildQuotedPlainText("reply", "2026年03月05日 08:07", stored));
  EXPECT_NE(reply->QuotedPlain.find("> Hello"), std::string::npos) << reply->QuotedPlain;
  // A reply keeps the inline logo, which the quoted HTML still points to, and leaves the PDF
  // behind. The forward below carries both, in separate lists.
  ASSERT_EQ(reply->InlineAttachments.size(), 1u);
  EXPECT_TRUE(reply->FileAttachments.empty());
  const models::OutgoingAttachment& logo = reply->InlineAttachments[0];
  EXPECT_EQ(logo.Filename, "logo.png");
  EXPECT_EQ(logo.MIMEType, "image/png");
  EXPECT_EQ(logo.ContentID, "<logo@shop>");
  EXPECT_TRUE(logo.IsInline);
  EXPECT_EQ(logo.DataB64, base64::EncodeStd("\x89PNG-logo"));

  auto forward = app->BuildQuotedReply(reader.ID, "forward");
  ASSERT_TRUE(forward.has_value()) << forward.error().Text();
  EXPECT_EQ(forward->QuotedPlain, protocols::quote::BuildQuotedPlainText("forward", "2026年03月05日 08:07", stored));
  ASSERT_EQ(forward->InlineAttachments.size(), 1u);
  ASSERT_EQ(forward->FileAttachments.size(), 1u);
  EXPECT_EQ(forward->FileAttachments[0].Filename, "invoice.pdf");
  EXPECT_FALSE(forward->FileAttachments[0].IsInline);
  EXPECT_EQ(forward->FileAttachments[0].DataB64, base64::EncodeStd("%PDF-invoice"));

  // Unlike the detail call, quoting an unknown message is an error, with a text for the user.
  auto missing = app->BuildQuotedReply("acc::INBOX::404", "reply");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(), "未找到原始邮件");

  EXPECT_EQ(app->ComposeFullHTML("<p>hi</p>", "hi", forward->QuotedHTML),
            protocols::quote::ComposeFullHTML("<p>hi</p>", "hi", forward->QuotedHTML));
}

// ---- Sending and drafts through the real servers ----

class ComposeOps : public testing::MailAppFixture {
 protected:
  static constexpr const char* kUser = AiosmtpdServer::kUser;  // the same login on both servers
  static constexpr const char* kPassword = AiosmtpdServer::kPassword;

  void SetUp() override {
    // SetUp runs for each test while the server is shared by the whole process, so the static flag
    // adds the user only once.
    static bool added = false;
    if (!added) Dovecot::Shared().AddUser(kUser, kPassword);
    added = true;
    smtp = AiosmtpdServer::Shared();
    // Without the SMTP server the setup ends here, before its ports are read.
    ASSERT_NE(smtp, nullptr);

    models::MailAccount a = testing::QuietAccount("send");
    a.EmailAddress = kUser;
    a.IMAPHost = "127.0.0.1";
    a.IMAPPort = Dovecot::Shared().imap_port();
    a.IMAPSecurity = models::security_mode::kPlain;
    a.SMTPHost = "127.0.0.1";
    a.SMTPPort = smtp->ports().plain;
    a.SMTPSecurity = models::security_mode::kPlain;
    Seed([&](store::MailStore& s) {
      ASSERT_TRUE(s.UpsertAccount(a).has_value());
      // The draft test finds its draft in Drafts and its sent copy through the sent view.
      ASSERT_TRUE(s.UpsertFolders({Folder("send", "INBOX"), Folder("send", "Sent", role::kSent),
                                   Folder("send", "Drafts", role::kDrafts)})
                      .has_value());
    });
    // The password is stored before the app starts, under the same account ID as the seeded
    // account.
    SavePassword("send", kPassword);
    Start();
    ASSERT_TRUE(app->HasStore());
  }

  // Joins a counter and the process ID to the text, as in "figures 1 4711". The SMTP server is
  // shared, so a subject has to be unique for a search among its messages to find the right one.
  static std::string Unique(const std::string& what) {
    static std::atomic<int> n{0};
    return what + " " + std::to_string(++n) + " " + std::to_string(::getpid());
  }

  // Needs the running app, since the HTML part is built by its own compose operation.
  models::SendEmailRequest Request(const std::string& subject) {
    models::SendEmailRequest r;
    r.AccountID = "send";
    r.To = std::vector<models::EmailAddress>{{"Bob", "bob@example.test"}};
    r.Subject = subject;
    r.TextBody = "Hello Bob\n";
    r.HTMLBody = app->ComposeFullHTML("<p>Hello Bob</p>", "Hello Bob\n", "");
    return r;
  }

  AiosmtpdServer* smtp = nullptr;
};

TEST_F(ComposeOps, SaveDraftThenSendReplacesIt) {
  models::SendEmailRequest req = Request(Unique("figures"));
  auto draft = app->SaveDraft(req);
  ASSERT_TRUE(draft.has_value()) << draft.error().Text();
  auto stored_draft = OpenStore()->FetchMessageDetail(*draft);
  ASSERT_TRUE(stored_draft.has_value() && *stored_draft);
  EXPECT_EQ((*stored_draft)->FolderID, "send::Drafts");
  EXPECT_EQ((*stored_draft)->Subject, req.Subject);

  // The draft's ID is the only thing that ties this send to the saved draft; the request is
  // otherwise the same.
  req.DraftMessageID = *draft;
  auto sent = app->SendEmail(req);
  ASSERT_TRUE(sent.has_value()) << sent.error().Text();
  bool delivered = false;
  // Looks for the subject in the raw data of all messages the server holds, as other tests may
  // have sent some too.
  for (const auto& m : smtp->Messages()) delivered |= m.data.find(req.Subject) != std::string::npos;
  EXPECT_TRUE(delivered);
  auto gone = OpenStore()->FetchMessageDetail(*draft);
  ASSERT_TRUE(gone.has_value());
  EXPECT_FALSE(gone->has_value()) << "the sent draft is removed";
  auto copies = app->QueryMessages({"sent", "send", "", "", "all"});
  ASSERT_TRUE(copies.has_value());
  // Exactly one copy may be listed as sent.
  ASSERT_EQ(copies->size(), 1u);
  EXPECT_EQ((*copies)[0].Subject, req.Subject);
}

// Sending and saving a draft must both refuse an unknown account with the same text. The subject
// need not be unique, as nothing is delivered.
TEST_F(ComposeOps, SendingFromAnUnknownAccountFails) {
  models::SendEmailRequest req = Request("nowhere");
  req.AccountID = "missing";
  auto sent = app->SendEmail(req);
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().Text(), "未找到发件账号");
  auto draft = app->SaveDraft(req);
  ASSERT_FALSE(draft.has_value());
  EXPECT_EQ(draft.error().Text(), "未找到发件账号");
}

}  // namespace
}  // namespace corvane::app
