// Sending and drafts against the real peers: aiosmtpd takes the mail,
// Dovecot holds the Sent folder, and the store is a real SQLite file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <unistd.h>

#include "models/ids.h"
#include "protocols/mime/message_parser.h"
#include "services/sync/outgoing_records.h"
#include "services/sync/engine_test_support.h"
#include "support/aiosmtpd_fixture.h"
#include "support/dovecot.h"

namespace corvane::services {
namespace {

using namespace std::chrono_literals;
using corvane::testing::AiosmtpdServer;
using corvane::testing::Dovecot;
using testing::EngineHarness;

// Each account has one password in the vault, and both the SMTP sign-in and the IMAP upload use
// it, so the two servers must know the same user.
constexpr const char* kUser = AiosmtpdServer::kUser;  // the same login on both servers
constexpr const char* kPassword = AiosmtpdServer::kPassword;

// Fixture for tests that send through a shared SMTP server and look at the result in a shared
// Dovecot. Each test makes its own EngineHarness, so the store starts empty, but the servers are
// common to all tests. A test therefore finds its own mail by Message-ID or a Unique subject, and
// counts connections from an event mark taken just before the send. The usual order is Account,
// Store, Request, SendEmail, then WaitForBackgroundWork before asking Dovecot.
class SendingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GoogleTest runs this again for each round of --gtest_repeat in the same process; the static
    // keeps the user from being added to the shared server twice.
    static bool added = false;
    if (!added) Dovecot::Shared().AddUser(kUser, kPassword);
    added = true;
  }

  void SetUp() override {
    smtp_ = AiosmtpdServer::Shared();
    // A fatal failure in SetUp keeps the test body from running, so the helpers and tests can use
    // smtp_ without checking it.
    ASSERT_NE(smtp_, nullptr);
  }

  // Builds the account in memory only. PlainAccount supplies the IMAP side and password login,
  // this adds the SMTP side; a test may still change fields before Store writes it.
  models::MailAccount Account(const std::string& id, const std::string& provider = "custom") {
    auto a = testing::PlainAccount(id, kUser, Dovecot::Shared().imap_port());
    a.DisplayName = "Alice " + id;
    a.ProviderID = provider;
    a.SMTPHost = "127.0.0.1";
    a.SMTPPort = smtp_->ports().plain;
    a.SMTPSecurity = models::security_mode::kPlain;
    return a;
  }

  // Stores the account (with its password) and, when asked, its Sent and
  // Drafts folders.
  void Store(EngineHarness& h, const models::MailAccount& a, bool folders = true) {
    ASSERT_TRUE(h.store->UpsertAccount(a));
    // An OAuth account gets no password here; its test must save a token bundle in the vault
    // itself before sending.
    if (a.AuthMethod == models::auth_method::kPassword) {
      ASSERT_TRUE(h.vault->SavePassword(a.ID, kPassword));
    }
    if (!folders) return;
    std::vector<models::MailFolder> fs;
    // The first element fixes the pair type for the list, which lets the second be written with
    // bare braces.
    for (auto [name, role] : {std::pair{"Sent", models::folder_role::kSent}, {"Drafts", models::folder_role::kDrafts}}) {
      models::MailFolder f;
      // Tests work out this ID again with the same call to find the folder, so it has to come from
      // the account ID and the server name.
      f.ID = models::ids::FolderID(a.ID, name);
      f.AccountID = a.ID;
      f.IMAPName = name;
      f.DisplayName = name;
      f.Role = role;
      fs.push_back(f);
    }
    ASSERT_TRUE(h.store->UpsertFolders(fs));
  }

  // The text body ends in a line feed so that tests can tell a body kept as given ("Hello Bob\n")
  // from a trimmed snippet ("Hello Bob"). The HTML body holds the same words, which lets the draft
  // test derive the text from it.
  models::SendEmailRequest Request(const std::string& account_id, const std::string& subject) {
    models::SendEmailRequest r;
    r.AccountID = account_id;
    r.To = std::vector<models::EmailAddress>{{"Bob", "bob@example.test"}};
    r.Subject = subject;
    r.TextBody = "Hello Bob\n";
    r.HTMLBody = "<p>Hello <b>Bob</b></p>";
    return r;
  }

  // The stored messages of the folder with this subject.
  std::vector<models::MailMessage> InFolder(EngineHarness& h, const std::string& folder_id, const std::string& subject) {
    store::MessageQuery q;
    q.FolderID = folder_id;
    q.IncludeBodies = true;
    std::vector<models::MailMessage> out;
    // Reads the whole folder and filters here by exact subject. A failed query is recorded as a
    // test failure, so an empty result cannot pass for "no such message" when the store returned
    // an error.
    auto all = h.store->QueryMessages(q);
    EXPECT_TRUE(all);
    if (all)
      for (auto& m : *all)
        if (m.Subject == subject) out.push_back(m);
    return out;
  }

  // UIDs of the server's Sent messages with this Message-ID.
  std::vector<uint32_t> ServerSent(const std::string& message_id) {
    std::string out;
    // Quoted for the shell: a Message-ID holds angle brackets.
    Dovecot::Shared().Doveadm(std::string("search -u ") + kUser + " mailbox Sent header Message-ID '" + message_id + "'",
                              &out);
    std::vector<uint32_t> uids;
    // doveadm search prints one line per hit, the mailbox GUID and then the UID. Only the second
    // word is kept, and empty output gives an empty list.
    std::istringstream lines(out);
    std::string guid;
    uint32_t uid;
    while (lines >> guid >> uid) uids.push_back(uid);
    return uids;
  }

  // Counts connections to the SMTP server since the mark. The comparison adds 1 for a CONNECT
  // event and 0 for other events, including one without an "event" field.
  size_t Connections(size_t since) {
    size_t n = 0;
    for (const auto& e : smtp_->EventsSince(since)) n += e.value("event", "") == "CONNECT";
    return n;
  }

  // Gives a subject such as "oauth 3 4711": the counter separates the calls within a process, the
  // process ID separates test processes that run side by side.
  static std::string Unique(const std::string& what) {
    static std::atomic<int> n{0};
    return what + " " + std::to_string(++n) + " " + std::to_string(::getpid());
  }

  AiosmtpdServer* smtp_ = nullptr;
};

// Follows one message through its whole life: a draft, the send that replaces it, the local Sent
// copy, the mail the SMTP server took, the upload to Dovecot, and finally the synchronised row
// that takes the local copy's place. Each stage uses IDs from the one before, so the order of the
// blocks matters.
TEST_F(SendingTest, DeliversStoresTheSentCopyAndUploadsIt) {
  EngineHarness h;
  auto account = Account("send-main");
  Store(h, account);
  const std::string sent_id = models::ids::FolderID(account.ID, "Sent");

  auto draft_req = Request(account.ID, "draft of the message");
  auto draft_id = h.engine->SaveDraft(draft_req);
  ASSERT_TRUE(draft_id) << draft_id.error().Text();

  auto req = Request(account.ID, Unique("quarterly figures"));
  req.Cc = std::vector<models::EmailAddress>{{"", "carol@example.test"}};
  // The Bcc recipient has to show up in the envelope and in the stored copy, but not in the
  // transmitted message; the checks below look at all three.
  req.Bcc = std::vector<models::EmailAddress>{{"Dan", "dan@example.test"}};
  req.DraftMessageID = *draft_id;
  models::OutgoingAttachment file;
  file.Filename = "figures.csv";
  file.MIMEType = "text/csv";
  file.DataB64 = "YSxiCjEsMgo=";  // "a,b\n1,2\n", given only as Base64
  models::OutgoingAttachment logo;
  logo.Filename = "logo.png";
  logo.MIMEType = "image/png";
  // This attachment comes as raw bytes and the other as Base64, so one send covers both ways of
  // handing over content. The explicit length makes the string exactly these 8 bytes.
  logo.RawData = std::string("\x89PNG\r\n\x1a\n", 8);
  logo.ContentID = "logo@x";
  logo.IsInline = true;
  req.Attachments = {file, logo};
  auto sent = h.engine->SendEmail(Context(), req);
  ASSERT_TRUE(sent) << sent.error().Text();

  // The Sent copy.
  auto copies = InFolder(h, sent_id, req.Subject);
  ASSERT_EQ(copies.size(), 1u);
  auto copy = h.store->FetchMessageDetail(copies[0].ID);
  ASSERT_TRUE(copy && *copy);
  // The first star unwraps the result, the second the optional row. The reference points into copy
  // and is used to the end of the test, so copy must not be reassigned.
  const models::MailMessage& c = **copy;
  EXPECT_TRUE(c.ID.starts_with(sent_id + "::local-")) << c.ID;
  // After the folder ID come "::" (2), "local-" (6) and 8 more characters that tell one local copy
  // from another.
  EXPECT_EQ(c.ID.size(), sent_id.size() + 2 + 6 + 8);
  EXPECT_EQ(c.AccountID, account.ID);
  EXPECT_EQ(c.FolderRole, models::folder_role::kSent);
  // The row has no server UID yet; the synchronised row at the end of the test brings the real
  // one.
  EXPECT_EQ(c.UID, 0u);
  EXPECT_EQ(c.From, (models::EmailAddress{account.DisplayName, kUser}));
  EXPECT_EQ(c.To, req.To);
  EXPECT_EQ(c.Cc, req.Cc);
  EXPECT_EQ(c.Bcc, *req.Bcc);
  EXPECT_EQ(c.TextBody, req.TextBody);
  EXPECT_EQ(c.HTMLBody, req.HTMLBody);
  EXPECT_EQ(c.Snippet, "Hello Bob");
  EXPECT_TRUE(c.IsRead);
  EXPECT_TRUE(c.IsBodyLoaded);
  EXPECT_FALSE(c.IsStarred);
  EXPECT_TRUE(c.HasAttachments);
  EXPECT_TRUE(c.InReplyTo.empty() && c.Label.empty());
  ASSERT_EQ(c.Attachments.size(), 2u);
  EXPECT_EQ(c.Attachments[0].ID, c.ID + "::att-1");
  EXPECT_EQ(c.Attachments[1].ID, c.ID + "::att-2");
  auto csv = h.store->FetchAttachmentBytes(c.Attachments[0].ID);
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->RawData, "a,b\n1,2\n");
  // The size counts decoded bytes: "a,b\n" and "1,2\n" make 4 + 4 = 8, while the Base64 text has
  // 12 characters.
  EXPECT_EQ(csv->Size, 8);
  EXPECT_EQ(c.Attachments[1].ContentID, "logo@x");
  EXPECT_TRUE(c.Attachments[1].IsInline);

  // The replaced draft is gone.
  auto old_draft = h.store->FetchMessageDetail(*draft_id);
  ASSERT_TRUE(old_draft);
  EXPECT_FALSE(old_draft->has_value());

  // What the server took is the message as built: its Message-ID and size
  // are the copy's, and it reads back as the request.
  auto got = smtp_->FindByMessageID(c.MessageIDHeader);
  ASSERT_TRUE(got) << c.MessageIDHeader;
  EXPECT_EQ(got->mail_from, kUser);
  // Compared as sets, because the order in which recipients are announced does not matter here.
  EXPECT_EQ(std::set<std::string>(got->rcpt_tos.begin(), got->rcpt_tos.end()),
            (std::set<std::string>{"bob@example.test", "carol@example.test", "dan@example.test"}));
  EXPECT_EQ(static_cast<int64_t>(got->data.size()), c.Size);
  auto parsed = protocols::mime::ParseRawMessage("x", got->data);
  EXPECT_EQ(parsed.Subject, req.Subject);
  EXPECT_EQ(parsed.TextBody, "Hello Bob\n");
  EXPECT_EQ(parsed.HTMLBody, req.HTMLBody);
  EXPECT_EQ(parsed.To, *req.To);
  EXPECT_EQ(got->data.find("dan@example.test"), std::string::npos);  // no Bcc header
  ASSERT_EQ(parsed.Attachments.size(), 2u);

  // The upload: the same message in the server's Sent folder, seen.
  ASSERT_TRUE(h.engine->WaitForBackgroundWork(20s));
  // Reliable only after the wait above, since the upload runs in the background and may still be
  // under way when SendEmail returns. Exactly one hit also rules out a double upload.
  auto uids = ServerSent(c.MessageIDHeader);
  ASSERT_EQ(uids.size(), 1u) << h.log->All();
  std::string flags;
  Dovecot::Shared().Doveadm(std::string("fetch -u ") + kUser + " flags mailbox Sent uid " + std::to_string(uids[0]),
                            &flags);
  EXPECT_NE(flags.find("\\Seen"), std::string::npos) << flags;

  // A label given to the local copy stays when the server's copy is stored
  // as a synchronisation stores it: the placeholder gives way to it.
  ASSERT_TRUE(h.store->UpdateMessageMeta(c.ID, std::string("finance"), std::nullopt, std::nullopt));
  // Reads the uploaded message over the engine's own IMAP connection, to build the row from what
  // the server really holds.
  auto conn = h.Internal().connectIMAP(Context(), account);
  ASSERT_TRUE(conn) << conn.error().Text();
  // UIDs have meaning only within a selected mailbox, so Sent must be selected before the fetch.
  ASSERT_TRUE((*conn)->client().Select("Sent"));
  auto fetched = (*conn)->client().UIDFetchMessages({uids[0]});
  ASSERT_TRUE(fetched.result);
  ASSERT_EQ(fetched.messages.size(), 1u);
  (void)(*conn)->Close();
  auto server = protocols::mime::ParseRawMessage(models::ids::MessageID(sent_id, uids[0]), fetched.messages[0].Raw);
  EXPECT_EQ(server.MessageIDHeader, c.MessageIDHeader);
  // Label is left unset on purpose: the "finance" found below can then only have been carried over
  // from the local copy. The row also doesn't mention the local ID, so the store has to recognise
  // the pair by itself.
  models::MailMessage synced;
  synced.ID = models::ids::MessageID(sent_id, uids[0]);
  synced.AccountID = account.ID;
  synced.FolderID = sent_id;
  synced.FolderRole = models::folder_role::kSent;
  synced.UID = uids[0];
  synced.MessageIDHeader = server.MessageIDHeader;
  synced.Subject = server.Subject;
  synced.From = server.From;
  synced.Date = server.Date;
  synced.IsRead = fetched.messages[0].IsRead;
  ASSERT_TRUE(h.store->UpsertMessages({synced}));
  auto rows = InFolder(h, sent_id, req.Subject);
  // One row, under the server-based ID: the local copy was replaced, not joined by a second one.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ID, synced.ID);
  EXPECT_EQ(rows[0].Label, "finance");
  EXPECT_TRUE(rows[0].IsRead);
}

// The first table sends for real and counts the copies in the server's Sent folder; the second
// asks the deciding function directly, with no server involved.
TEST_F(SendingTest, WhereTheSentCopyGoes) {
  struct Case {
    const char* name;
    std::string provider;
    std::string smtp_host;  // empty: the test server
    bool folders;
    // Whether the engine is expected to upload the copy to the server's Sent folder.
    bool append;
  };
  // All these accounts use the local test server as SMTP host, so only the provider ID can mark
  // them as filing sent mail themselves. " Outlook " shows that case and surrounding blanks are
  // ignored.
  const std::vector<Case> cases = {
      {"custom provider with a Sent folder", "custom", "", true, true},
      {"Gmail files sent mail itself", "gmail", "", true, false},
      {"Outlook files sent mail itself", " Outlook ", "", true, false},
      {"folders never listed", "custom", "", false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    EngineHarness h;
    auto account = Account("where-" + std::to_string(++n), c.provider);
    Store(h, account, c.folders);
    auto req = Request(account.ID, Unique(c.name));
    ASSERT_TRUE(h.engine->SendEmail(Context(), req)) << c.name;
    // The local copy is expected in every case, even when the Sent folder itself was never stored;
    // only the upload differs.
    auto copies = InFolder(h, models::ids::FolderID(account.ID, "Sent"), req.Subject);
    ASSERT_EQ(copies.size(), 1u) << c.name;
    // The cases that expect no upload need this wait most: without it a late upload would go
    // unseen and the count of 0 would pass too early.
    ASSERT_TRUE(h.engine->WaitForBackgroundWork(20s)) << c.name;
    EXPECT_EQ(ServerSent(copies[0].MessageIDHeader).size(), c.append ? 1u : 0u) << c.name << "\n" << h.log->All();
  }

  struct HostCase {
    const char* provider;
    const char* host;
    bool files_itself;
  };
  // Either a known provider ID or a known SMTP host is enough: "custom" with smtp.gmail.com
  // counts, "custom" with smtp.example.com does not. "SMTP.GoogleMail.com " checks that case and a
  // trailing blank in the host are ignored too.
  const std::vector<HostCase> hosts = {
      {"google", "", true},           {"live", "", true},
      {"hotmail", "", true},          {"microsoft", "", true},
      {"office365", "", true},        {"custom", "smtp.gmail.com", true},
      {"custom", "SMTP.GoogleMail.com ", true}, {"custom", "smtp.office365.com", true},
      {"custom", "smtp-mail.outlook.com", true}, {"custom", "smtp.example.com", false},
      {"yahoo", "smtp.mail.yahoo.com", false},
  };
  for (const auto& c : hosts) {
    models::MailAccount a;
    a.ProviderID = c.provider;
    a.SMTPHost = c.host;
    EXPECT_EQ(detail::providerAutoSavesSent(a), c.files_itself) << c.provider << " " << c.host;
  }
}

// With port 1 as the SMTP port, an attempt to connect would fail the send, so its success already
// shows that no delivery was tried. The Dovecot search covers the upload.
TEST_F(SendingTest, DemoAccountContactsNoServer) {
  EngineHarness h;
  auto account = Account("demo");
  account.IsDemo = true;
  account.SMTPPort = 1;  // nothing listens there
  Store(h, account);
  size_t mark = smtp_->EventMark();
  auto req = Request(account.ID, Unique("demo mail"));
  ASSERT_TRUE(h.engine->SendEmail(Context(), req));
  auto copies = InFolder(h, models::ids::FolderID(account.ID, "Sent"), req.Subject);
  ASSERT_EQ(copies.size(), 1u);
  // Must hold for the server search below to mean something, since that search goes by this
  // Message-ID.
  EXPECT_FALSE(copies[0].MessageIDHeader.empty());
  ASSERT_TRUE(h.engine->WaitForBackgroundWork(5s));
  EXPECT_TRUE(ServerSent(copies[0].MessageIDHeader).empty());
  EXPECT_EQ(Connections(mark), 0u);
}

// Nothing is stored when the message does not go out, and the draft stays.
TEST_F(SendingTest, FailuresStoreNothing) {
  struct Case {
    const char* name;
    // Applied to a request that is otherwise good, so the single change is the only reason for the
    // send to fail.
    std::function<void(models::SendEmailRequest&)> change;
    // Demo accounts skip the servers but not the checks on the request; these cases show that the
    // same input is still refused.
    bool demo;
    std::string error_part;  // the error holds this
    bool connects;           // whether the SMTP server was reached
  };
  // Only the refused recipient needs the server's answer, so only that case connects. The line
  // breaks, the address with extra text after it and the bad Base64 are caught before a connection
  // is opened.
  const std::vector<Case> cases = {
      {"refused recipient",
       [](auto& r) { r.To = std::vector<models::EmailAddress>{{"", "x@refused.test"}}; }, false,
       "收件人 x@refused.test 被拒收", true},
      {"line break in the subject", [](auto& r) { r.Subject += "\r\nBcc: eve@example.test"; }, false,
       "主题含有回车、换行或空字符", false},
      {"line break in the subject, demo", [](auto& r) { r.Subject += "\nX: y"; }, true, "主题含有回车、换行或空字符", false},
      {"address that is not bare",
       [](auto& r) { r.To = std::vector<models::EmailAddress>{{"", "bob@example.test NOTIFY=NEVER"}}; }, false,
       "收件人地址不是有效的邮件地址", false},
      {"attachment that is not Base64",
       [](auto& r) {
         models::OutgoingAttachment a;
         a.Filename = "a.bin";
         a.MIMEType = "application/octet-stream";
         // The asterisk is not in the Base64 alphabet, so decoding fails.
         a.DataB64 = "not*base64";
         r.Attachments = {a};
       },
       true, "附件 a.bin 的 Base64 数据无效", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    EngineHarness h;
    auto account = Account("fail-" + std::to_string(++n));
    account.IsDemo = c.demo;
    Store(h, account);
    auto draft = h.engine->SaveDraft(Request(account.ID, "kept draft"));
    ASSERT_TRUE(draft);
    auto req = Request(account.ID, Unique(c.name));
    c.change(req);
    // A successful send deletes the draft named here; passing it in a failing send proves that the
    // deletion waits for success.
    req.DraftMessageID = *draft;
    size_t mark = smtp_->EventMark();
    auto sent = h.engine->SendEmail(Context(), req);
    ASSERT_FALSE(sent) << c.name;
    EXPECT_NE(sent.error().Text().find(c.error_part), std::string::npos) << c.name << ": " << sent.error().Text();
    EXPECT_EQ(Connections(mark) > 0, c.connects) << c.name;
    EXPECT_TRUE(InFolder(h, models::ids::FolderID(account.ID, "Sent"), req.Subject).empty()) << c.name;
    auto still = h.store->FetchMessageDetail(*draft);
    ASSERT_TRUE(still);
    EXPECT_TRUE(still->has_value()) << c.name;
  }

  // A wrong password is reported at once, on one connection.
  EngineHarness h;
  auto account = Account("wrong-password");
  Store(h, account);
  // Overwrites the right password that Store has just saved.
  ASSERT_TRUE(h.vault->SavePassword(account.ID, "not the password"));
  size_t mark = smtp_->EventMark();
  auto sent = h.engine->SendEmail(Context(), Request(account.ID, Unique("wrong password")));
  ASSERT_FALSE(sent);
  EXPECT_NE(sent.error().Text().find("SMTP 登录认证失败"), std::string::npos) << sent.error().Text();
  EXPECT_EQ(Connections(mark), 1u);
}

// Runs the same refusal twice. When the refresh works, the engine connects again with the new
// token: 2 connections and a Sent copy. When the refresh fails, there is no second attempt: 1
// connection, and the error is the server's refusal. The refresh is called once in both runs.
TEST_F(SendingTest, OAuthRetriesOnceWithAFreshToken) {
  for (bool refresh_works : {true, false}) {
    std::atomic<int> refreshes{0};
    EngineOptions options;
    // The lambda holds references to refreshes and refresh_works. Both are declared before the
    // harness, so they outlive the engine that calls it.
    options.refresh_oauth = [&](const Context&, const models::OAuthTokenBundle& old) -> Result<models::OAuthTokenBundle> {
      ++refreshes;
      if (!refresh_works) return Fail("refresh refused: invalid_grant");
      // Starts from the old bundle so that the refresh token and the e-mail address are kept; only
      // the access token and its expiry change.
      auto fresh = old;
      fresh.AccessToken = AiosmtpdServer::kToken;
      fresh.ExpiresAt = Time::Now().Add(std::chrono::hours(1));
      return fresh;
    };
    EngineHarness h(options);
    auto account = Account(refresh_works ? "oauth-ok" : "oauth-refused");
    account.AuthMethod = models::auth_method::kOAuth2;
    Store(h, account);
    models::OAuthTokenBundle stale;
    stale.AccessToken = "revoked-token";  // not yet expired, but the server refuses it
    stale.RefreshToken = "rt";
    // An hour of validity gives the engine no cause to refresh by the clock, so the one refresh
    // counted below must follow from the server's refusal.
    stale.ExpiresAt = Time::Now().Add(std::chrono::hours(1));
    stale.Email = kUser;
    ASSERT_TRUE(h.vault->SaveOAuthTokens(account.ID, stale));

    size_t mark = smtp_->EventMark();
    auto started = std::chrono::steady_clock::now();
    auto req = Request(account.ID, Unique("oauth"));
    auto sent = h.engine->SendEmail(Context(), req);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(refreshes.load(), 1) << refresh_works;
    // The lower bound applies to both runs, so the pause does not depend on the refresh
    // succeeding.
    EXPECT_GE(took, 1200ms) << refresh_works;
    if (refresh_works) {
      ASSERT_TRUE(sent) << sent.error().Text();
      EXPECT_EQ(Connections(mark), 2u);
      EXPECT_EQ(InFolder(h, models::ids::FolderID(account.ID, "Sent"), req.Subject).size(), 1u);
    } else {
      ASSERT_FALSE(sent);
      // 535 is the SMTP reply for failed authentication: the caller sees the server's refusal even
      // though the refresh failed as well.
      EXPECT_NE(sent.error().Text().find("535"), std::string::npos) << sent.error().Text();
      EXPECT_EQ(Connections(mark), 1u);
    }
  }
}

TEST_F(SendingTest, Drafts) {
  EngineHarness h;
  auto account = Account("drafts");
  Store(h, account);
  const std::string drafts_id = models::ids::FolderID(account.ID, "Drafts");

  auto req = Request(account.ID, "first words");
  // With no text given, the draft's text has to be taken from the HTML body.
  req.TextBody = "";
  // The reply headers and the attachment are set so that the checks below can show that a stored
  // draft leaves them out.
  req.InReplyTo = "<m1@example.test>";
  req.References = "<m0@example.test> <m1@example.test>";
  models::OutgoingAttachment a;
  a.Filename = "a.txt";
  a.MIMEType = "text/plain";
  a.DataB64 = "aGk=";
  req.Attachments = {a};
  auto id = h.engine->SaveDraft(req);
  ASSERT_TRUE(id) << id.error().Text();
  EXPECT_TRUE(id->starts_with(drafts_id + "::draft-")) << *id;
  // Same layout as a local Sent copy: "::" (2), "draft-" (6) and 8 more characters.
  EXPECT_EQ(id->size(), drafts_id.size() + 2 + 6 + 8);
  auto d = h.store->FetchMessageDetail(*id);
  ASSERT_TRUE(d && *d);
  EXPECT_EQ((*d)->FolderRole, models::folder_role::kDrafts);
  EXPECT_EQ((*d)->UID, 0u);
  EXPECT_EQ((*d)->TextBody, "Hello Bob");  // the HTML body's text
  // A draft's size is the sum of its two bodies: 9 for "Hello Bob" plus 23 for the HTML makes 32.
  EXPECT_EQ((*d)->Size, static_cast<int64_t>((*d)->TextBody.size() + req.HTMLBody.size()));
  EXPECT_TRUE((*d)->Attachments.empty());
  EXPECT_FALSE((*d)->HasAttachments);
  EXPECT_TRUE((*d)->InReplyTo.empty() && (*d)->References.empty() && (*d)->MessageIDHeader.empty());
  EXPECT_TRUE((*d)->IsRead);

  // A later save with the ID overwrites the draft in place.
  req.DraftMessageID = *id;
  // The new subject makes the overwrite visible: the old one must no longer be found, and the new
  // one exactly once.
  req.Subject = "second words";
  auto again = h.engine->SaveDraft(req);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *id);
  EXPECT_TRUE(InFolder(h, drafts_id, "first words").empty());
  EXPECT_EQ(InFolder(h, drafts_id, "second words").size(), 1u);

  // Without a stored Drafts folder the draft goes to "<account>::Drafts".
  EngineHarness bare;
  auto lone = Account("no-folders");
  // The account is stored but its folders are not, as before a first folder listing.
  Store(bare, lone, false);
  auto lone_id = bare.engine->SaveDraft(Request(lone.ID, "x"));
  ASSERT_TRUE(lone_id);
  EXPECT_TRUE(lone_id->starts_with(lone.ID + "::Drafts::draft-")) << *lone_id;
}

// A draft or a send for an account the store does not have is an error;
// nothing is filed under another account.
TEST_F(SendingTest, UnknownAccount) {
  EngineHarness h;
  // With no account in the store the error asks for one to be added, which differs from the "not
  // found" error below.
  auto none = h.engine->SaveDraft(Request("acc", "x"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "请先添加账号");

  auto account = Account("known");
  Store(h, account);
  // One valid account now exists, so a fallback to it would show here. An empty ID is refused just
  // like an unknown one.
  for (const std::string id : {"unknown", ""}) {
    auto draft = h.engine->SaveDraft(Request(id, "stray draft"));
    ASSERT_FALSE(draft) << id;
    EXPECT_EQ(draft.error().Text(), "未找到发件账号");
    auto sent = h.engine->SendEmail(Context(), Request(id, "stray mail"));
    ASSERT_FALSE(sent) << id;
    EXPECT_EQ(sent.error().Text(), "未找到发件账号");
  }
  // No folder is set in the query, so a stray row is found wherever it was filed.
  store::MessageQuery all;
  auto rows = h.store->QueryMessages(all);
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->empty());
}

}  // namespace
}  // namespace corvane::services
