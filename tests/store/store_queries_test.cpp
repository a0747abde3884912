// The list query, its search grammar and the derived views over one fixture
// store of two accounts whose messages cover every folder role.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/mail_store.h"
#include "store/message_query.h"
#include "store/schema.h"
#include "store/sqlite/database.h"
#include "store/subject_key.h"
#include "support/store_fixture.h"

namespace corvane::store {
namespace {

using models::EmailAddress;
using models::MailMessage;
using Ids = std::vector<std::string>;

constexpr int64_t kNow = 1767225600;  // 2026-01-01T00:00:00Z

using testing::Account;

// The fields the cases here are about; Build fills in the rest.
struct Msg {
  std::string id;
  std::string account;
  std::string role;  // the folder is "<account>::<role>"
  int64_t minutes_ago = 0;
  EmailAddress from = {};
  std::string subject = {};
  bool read = false;
  bool starred = false;
  std::string text = {};
  std::string label = {};
  std::string note = {};
  bool snoozed = false;
  std::string html = {};
  std::vector<EmailAddress> to = {};
};

MailMessage Build(const Msg& s) {
  MailMessage m = testing::Message(testing::Folder(s.account, s.role, s.role), 1, s.id);
  m.Subject = s.subject;
  m.From = s.from;
  m.To = s.to;
  m.Cc = std::vector<EmailAddress>{};
  m.Date = Time::FromUnix(kNow - s.minutes_ago * 60);
  m.Snippet = s.text.substr(0, 20);
  m.TextBody = s.text;
  m.HTMLBody = s.html;
  m.IsBodyLoaded = true;
  m.IsRead = s.read;
  m.IsStarred = s.starred;
  m.Label = s.label;
  m.Note = s.note;
  if (s.snoozed) m.SnoozeUntil = Time::FromUnix(kNow + 3600);
  return m;
}

models::MailAttachment Attachment(const std::string& id, const std::string& name, bool is_inline) {
  models::MailAttachment a;
  a.ID = id;
  a.Filename = name;
  a.MIMEType = "application/pdf";
  a.IsInline = is_inline;
  a.RawData = "%PDF";
  return a;
}

class StoreQueries : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(store->UpsertAccount(Account("A")).has_value());
    ASSERT_TRUE(store->UpsertAccount(Account("B")).has_value());
    const EmailAddress alice{"Alice Wong", "alice@example.com"};
    const EmailAddress me{"Me", "me@A.test"};
    std::vector<MailMessage> msgs = {
        Build({.id = "a-in-1", .account = "A", .role = "inbox", .minutes_ago = 60, .from = alice,
               .subject = "Quarterly report", .text = "revenue grew, shipped 1000 units",
               .html = "<p>secretword</p>"}),
        Build({.id = "a-in-2", .account = "A", .role = "inbox", .minutes_ago = 120, .from = {"Bob", "BOB@Example.com"},
               .subject = "Re: Quarterly report", .read = true, .starred = true,
               .text = "forwarded from: finance", .label = "work"}),
        Build({.id = "a-sent-1", .account = "A", .role = "sent", .minutes_ago = 180, .from = me, .subject = "Lunch",
               .text = "see you at noon", .to = {{"Carol", "carol@example.com"}}}),
        Build({.id = "a-drafts-1", .account = "A", .role = "drafts", .minutes_ago = 240, .from = me,
               .subject = "Draft plan", .text = "todo"}),
        Build({.id = "a-trash-1", .account = "A", .role = "trash", .minutes_ago = 300, .from = alice,
               .subject = "Old invoice", .starred = true, .text = "paid", .note = "keep"}),
        Build({.id = "a-junk-1", .account = "A", .role = "junk", .minutes_ago = 360, .from = {"", "spam@junk.test"},
               .subject = "WIN A PRIZE", .starred = true, .text = "click"}),
        Build({.id = "b-in-1", .account = "B", .role = "inbox", .minutes_ago = 30, .from = {"", " alice@EXAMPLE.com "},
               .subject = "FW: quarterly report", .text = "see below", .snoozed = true}),
        Build({.id = "b-archive-1", .account = "B", .role = "archive", .minutes_ago = 420,
               .from = {"Dave", "dave@example.org"}, .subject = "Trip 100% booked", .read = true,
               .text = "itinerary"}),
        Build({.id = "b-in-2", .account = "B", .role = "inbox", .minutes_ago = 480, .from = {"Eve", "eve@example.net"},
               .subject = "Hello_world", .read = true, .text = "hi", .note = "call back"}),
    };
    msgs[1].Attachments = {Attachment("att-report", "report.pdf", false), Attachment("att-logo", "logo.png", true)};
    msgs[1].HasAttachments = true;
    msgs[4].Attachments = {Attachment("att-old", "invoice.pdf", false)};
    msgs[4].HasAttachments = true;
    auto written = store->UpsertMessages(msgs);
    ASSERT_TRUE(written.has_value()) << written.error().Text();
  }

  Ids Query(const MessageQuery& q) { return QueryIds(q); }

};

MessageQuery Search(const std::string& text) {
  MessageQuery q;
  q.SearchText = text;
  return q;
}

TEST_F(StoreQueries, ViewsAndFlags) {
  auto with = [](auto set) {
    MessageQuery q;
    set(q);
    return q;
  };
  struct Row {
    const char* name;
    MessageQuery q;
    Ids want;
  } rows[] = {
      {"empty query: all accounts outside trash and junk", {},
       {"b-in-1", "a-in-1", "a-in-2", "a-sent-1", "a-drafts-1", "b-archive-1", "b-in-2"}},
      {"one account's inbox", with([](auto& q) { q.FolderID = "A::inbox"; }), {"a-in-1", "a-in-2"}},
      {"unified inbox", with([](auto& q) { q.FolderRole = "inbox"; }), {"b-in-1", "a-in-1", "a-in-2", "b-in-2"}},
      {"trash role", with([](auto& q) { q.FolderRole = "trash"; }), {"a-trash-1"}},
      {"account", with([](auto& q) { q.AccountID = "B"; }), {"b-in-1", "b-archive-1", "b-in-2"}},
      {"folder beats role", with([](auto& q) { q.FolderID = "B::archive"; q.FolderRole = "inbox"; }),
       {"b-archive-1"}},
      {"unread leaves out sent, drafts, trash, junk", with([](auto& q) { q.UnreadOnly = true; }),
       {"b-in-1", "a-in-1"}},
      {"starred covers junk, not trash", with([](auto& q) { q.StarredOnly = true; }), {"a-in-2", "a-junk-1"}},
      {"to-do: snooze, label or note, not trash", with([](auto& q) { q.TodoOnly = true; }),
       {"b-in-1", "a-in-2", "b-in-2"}},
      {"attachments", with([](auto& q) { q.HasAttachOnly = true; }), {"a-in-2"}},
      {"limit", with([](auto& q) { q.Limit = 2; }), {"b-in-1", "a-in-1"}},
      {"unread in one account's inbox", with([](auto& q) { q.FolderID = "A::inbox"; q.UnreadOnly = true; }),
       {"a-in-1"}},
      // The views as the App asks for them with one account selected.
      {"one account's unread", with([](auto& q) { q.AccountID = "A"; q.UnreadOnly = true; }), {"a-in-1"}},
      {"one account's to-do", with([](auto& q) { q.AccountID = "B"; q.TodoOnly = true; }), {"b-in-1", "b-in-2"}},
      {"one account's starred, junk included", with([](auto& q) { q.AccountID = "A"; q.StarredOnly = true; }),
       {"a-in-2", "a-junk-1"}},
      {"one account's folder, unread",
       with([](auto& q) { q.AccountID = "A"; q.FolderID = "A::inbox"; q.UnreadOnly = true; }), {"a-in-1"}},
      {"one account's sent", with([](auto& q) { q.AccountID = "A"; q.FolderRole = "sent"; }), {"a-sent-1"}},
  };
  for (const auto& r : rows) EXPECT_EQ(Query(r.q), r.want) << r.name;
}

TEST_F(StoreQueries, SearchGrammar) {
  const Ids everything = {"b-in-1", "a-in-1", "a-in-2", "a-sent-1", "a-drafts-1",
                          "a-trash-1", "a-junk-1", "b-archive-1", "b-in-2"};
  struct Row {
    const char* text;
    Ids want;
  } rows[] = {
      {"quarterly", {"b-in-1", "a-in-1", "a-in-2"}},
      {"QUARTERLY REPORT", {"b-in-1", "a-in-1", "a-in-2"}},
      // Prefix in capitals, value in mixed case; the search covers the trash.
      {"FROM:aLiCe", {"b-in-1", "a-in-1", "a-trash-1"}},
      {"from:Wong", {"a-in-1", "a-trash-1"}},
      // A bare prefix is free text.
      {"from:", {"a-in-2"}},
      {"is:unread", {"b-in-1", "a-in-1", "a-sent-1", "a-drafts-1", "a-trash-1", "a-junk-1"}},
      {"is:unread quarterly", {"b-in-1", "a-in-1"}},
      {"from:alice is:unread report", {"b-in-1", "a-in-1"}},
      {"IS:READ", {"a-in-2", "b-archive-1", "b-in-2"}},
      {"is:flagged", {"a-in-2", "a-trash-1", "a-junk-1"}},
      {"has:attachments", {"a-in-2", "a-trash-1"}},
      {"to:CAROL", {"a-sent-1"}},
      {"subject:re:", {"a-in-2"}},
      {"label:WORK", {"a-in-2"}},
      {"prize", {"a-junk-1"}},
      {"keep", {"a-trash-1"}},
      // Notes and labels are free text; the HTML body is not.
      {"call", {"b-in-2"}},
      {"secretword", {}},
      // "%" and "_" in a value are LIKE wildcards.
      {"100%", {"a-in-1", "b-archive-1"}},
      {"hello_world", {"b-in-2"}},
      {"nothing-matches-this", {}},
      // Values are bound, never spliced into the statement.
      {"from:x')--", {}},
      {"'%'); DELETE FROM messages; --", {}},
      // Quotes are no syntax: they are searched for as typed.
      {"\"Quarterly report\"", {}},
      // Blanks lift the trash and junk exclusion but add no condition.
      {" \t\u3000 ", everything},
      {"  quarterly\n\treport  ", {"b-in-1", "a-in-1", "a-in-2"}},
  };
  for (const auto& r : rows) EXPECT_EQ(Query(Search(r.text)), r.want) << r.text;

  MessageQuery inbox_read = Search("is:read");
  inbox_read.FolderRole = "inbox";
  EXPECT_EQ(Query(inbox_read), (Ids{"a-in-2", "b-in-2"}));
  MessageQuery quoted;
  quoted.AccountID = "A' OR '1'='1";
  EXPECT_EQ(Query(quoted), Ids{});
  EXPECT_EQ(store->Counts().messages, 9);
}

TEST_F(StoreQueries, RowsReadBackWithOrWithoutBodies) {
  MessageQuery q = Search("subject:Quarterly");
  q.FolderID = "A::inbox";
  auto plain = store->QueryMessages(q);
  ASSERT_TRUE(plain.has_value());
  ASSERT_EQ(plain->size(), 2u);
  EXPECT_EQ((*plain)[0].TextBody, "");
  EXPECT_EQ((*plain)[0].Subject, "Quarterly report");
  EXPECT_EQ((*plain)[0].Date.Unix(), kNow - 3600);
  EXPECT_EQ((*plain)[1].Label, "work");
  q.IncludeBodies = true;
  auto full = store->QueryMessages(q);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ((*full)[0].TextBody, "revenue grew, shipped 1000 units");
  EXPECT_EQ((*full)[0].HTMLBody, "<p>secretword</p>");
}

TEST_F(StoreQueries, Counts) {
  StoreCounts c = store->Counts();
  EXPECT_EQ(c.accounts, 2);
  EXPECT_EQ(c.messages, 9);
  EXPECT_EQ(c.attachments, 2);  // the inline logo is left out, the trash's file is in
  EXPECT_EQ(store->TotalInboxUnread(), 2);
  EXPECT_EQ(store->CountStarred(), 2);
  EXPECT_EQ(store->CountTodos(), 3);
  EXPECT_EQ(store->CountAttachments(), 1);
}

TEST_F(StoreQueries, AttachmentCatalog) {
  auto catalog = store->FetchAttachmentCatalog();
  ASSERT_TRUE(catalog.has_value()) << catalog.error().Text();
  ASSERT_EQ(catalog->size(), 1u);
  const auto& item = (*catalog)[0];
  EXPECT_EQ(item.ID, "att-report");
  EXPECT_EQ(item.MessageID, "a-in-2");
  EXPECT_EQ(item.AccountID, "A");
  EXPECT_EQ(item.Filename, "report.pdf");
  EXPECT_EQ(item.Size, 4);
  EXPECT_EQ(item.Category, models::ClassifyAttachment("report.pdf", "application/pdf"));
  EXPECT_EQ(item.MessageSubject, "Re: Quarterly report");
  EXPECT_EQ(item.SenderName, "Bob");
  EXPECT_EQ(item.SenderAddress, "BOB@Example.com");
  EXPECT_EQ(item.MessageDate.Unix(), kNow - 7200);

  // Newest message first over every folder but the trash, junk included.
  std::vector<MailMessage> more = {
      Build({.id = "b-junk-1", .account = "B", .role = "junk", .minutes_ago = 10, .from = {"", "spam@junk.test"},
             .subject = "Prize inside"}),
      Build({.id = "b-archive-2", .account = "B", .role = "archive", .minutes_ago = 900,
             .from = {"Dave", "dave@example.org"}, .subject = "Tickets"}),
      Build({.id = "b-in-3", .account = "B", .role = "inbox", .minutes_ago = 50, .from = {"Eve", "eve@example.net"},
             .subject = "Slides"}),
  };
  more[0].Attachments = {Attachment("att-prize", "prize.exe", false)};
  more[1].Attachments = {Attachment("att-ticket-1", "ticket1.pdf", false), Attachment("att-ticket-2", "t2.pdf", false)};
  more[2].Attachments = {Attachment("att-slides", "slides.pdf", false), Attachment("att-sig", "sig.png", true)};
  ASSERT_TRUE(store->UpsertMessages(more).has_value());
  catalog = store->FetchAttachmentCatalog();
  ASSERT_TRUE(catalog.has_value()) << catalog.error().Text();
  std::vector<std::string> messages;
  for (const auto& a : *catalog) messages.push_back(a.MessageID);
  EXPECT_EQ(messages, (Ids{"b-junk-1", "b-in-3", "a-in-2", "b-archive-2", "b-archive-2"}));
  EXPECT_EQ(store->CountAttachments(), static_cast<int64_t>(catalog->size()));
}

// The catalogue and its count beside the plain statement that defines them:
// the same rows with the same fields, newest first in an order that
// statement may give (equal dates in any order), and the count equal to
// their number.
void ExpectCatalogAsThePlainStatement(MailStore& store, const std::string& state) {
  SCOPED_TRACE(state);
  auto catalog = store.FetchAttachmentCatalog();
  ASSERT_TRUE(catalog.has_value()) << catalog.error().Text();
  // Per date, newest first, the rows of that date in text order.
  auto by_date = [](std::vector<std::pair<int64_t, std::string>> rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    return rows;
  };
  std::vector<std::pair<int64_t, std::string>> ours;
  for (size_t i = 0; i < catalog->size(); ++i) {
    const auto& a = (*catalog)[i];
    if (i > 0) {
      EXPECT_GE((*catalog)[i - 1].MessageDate.Unix(), a.MessageDate.Unix()) << a.ID;
    }
    ours.emplace_back(a.MessageDate.Unix(), a.ID + "/" + a.MessageID + "/" + a.AccountID + "/" + a.Filename + "/" +
                                                a.MIMEType + "/" + std::to_string(a.Size) + "/" + a.MessageSubject +
                                                "/" + a.SenderName + "/" + a.SenderAddress);
  }
  auto db = sqlite::Database::Open(store.DBPath());
  ASSERT_TRUE(db.has_value());
  auto stmt = db->Prepare(
      "SELECT m.date_unix, a.id || '/' || a.message_id || '/' || m.account_id || '/' || a.filename || '/' || "
      "a.mime_type || '/' || a.size || '/' || m.subject || '/' || m.from_name || '/' || m.from_address "
      "FROM attachments a JOIN messages m ON m.id = a.message_id WHERE a.is_inline = 0 AND m.folder_role != 'trash' "
      "ORDER BY m.date_unix DESC");
  ASSERT_TRUE(stmt.has_value());
  auto plain = stmt->ReadAll([](const sqlite::Statement& r) { return std::make_pair(r.Int(0), r.Text(1)); });
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(by_date(ours), by_date(*plain));
  EXPECT_EQ(store.CountAttachments(), static_cast<int64_t>(plain->size()));
}

// The catalogue puts its rows in date order from its index: over many
// messages with shared dates and several attachments each, it must hold the
// rows of the plain statement.
TEST_F(StoreQueries, AttachmentCatalogOrderAsThePlainStatement) {
  std::vector<MailMessage> many;
  const char* const roles[] = {"inbox", "archive", "trash", "junk", "sent"};
  for (int i = 0; i < 240; ++i) {
    MailMessage m = Build({.id = "m" + std::to_string(i), .account = i % 2 ? "A" : "B", .role = roles[i % 5],
                           .minutes_ago = (i * 37) % 60, .subject = "s" + std::to_string(i % 11)});
    for (int k = 0; k <= i % 3; ++k) {
      m.Attachments.push_back(Attachment("x" + std::to_string(i) + "-" + std::to_string(k), "f.pdf", k == 2));
    }
    many.push_back(std::move(m));
  }
  ASSERT_TRUE(store->UpsertMessages(many).has_value());
  ExpectCatalogAsThePlainStatement(*store, "many messages");
  auto catalog = store->FetchAttachmentCatalog();
  ASSERT_TRUE(catalog.has_value());
  EXPECT_GT(catalog->size(), 200u);
}

// Rows with every field, in the catalogue's order, as text.
std::vector<std::string> CatalogRows(const std::vector<models::AttachmentCatalogItem>& items) {
  std::vector<std::string> rows;
  for (const auto& a : items) {
    rows.push_back(a.ID + "/" + a.MessageID + "/" + a.AccountID + "/" + a.Filename + "/" + a.MIMEType + "/" +
                   std::to_string(a.Size) + "/" + a.MessageSubject + "/" + a.SenderName + "/" + a.SenderAddress +
                   "/" + std::to_string(a.MessageDate.Unix()) + "/" + a.Category);
  }
  return rows;
}

// Equal dates come in one order every time: by message id, and a message's
// attachments by their id, as the join of the attached mail's index with
// the listed attachments' gives them. Thousands of rows, more than the
// catalogue's reader holds copied at once, in many batches.
TEST_F(StoreQueries, AttachmentCatalogOrderAsTheIndexedJoin) {
  std::vector<MailMessage> many;
  const char* const roles[] = {"inbox", "archive", "trash", "junk", "sent", "custom"};
  for (int i = 0; i < 1800; ++i) {
    MailMessage m = Build({.id = "j" + std::to_string((i * 7919) % 1800), .account = i % 3 ? "A" : "B",
                           .role = roles[i % 6], .minutes_ago = (i * 13) % 97,
                           .from = {"Sender " + std::to_string(i % 17), "s" + std::to_string(i % 17) + "@example.org"},
                           .subject = "subject " + std::to_string(i % 101)});
    const char* const suffixes[] = {"-2", "-10", "-1", "-x"};  // in text order "-1" "-10" "-2" "-x"
    for (int k = 0; k < 4; ++k) {
      models::MailAttachment a =
          Attachment(m.ID + suffixes[k], "f" + std::to_string(k) + ".png", k == 3 && i % 2 == 0);
      a.MIMEType = k % 2 ? "image/png" : "application/octet-stream";
      m.Attachments.push_back(a);
    }
    many.push_back(std::move(m));
  }
  ASSERT_TRUE(store->UpsertMessages(many).has_value());
  auto catalog = store->FetchAttachmentCatalog();
  ASSERT_TRUE(catalog.has_value()) << catalog.error().Text();
  ASSERT_GT(catalog->size(), 5000u);

  auto db = sqlite::Database::Open(store->DBPath());
  ASSERT_TRUE(db.has_value());
  auto stmt = db->Prepare(
      "SELECT a.id, a.message_id, m.account_id, a.filename, a.mime_type, a.size, m.subject, m.from_name, "
      "m.from_address, m.date_unix FROM messages m INDEXED BY idx_messages_attached_date CROSS JOIN attachments a "
      "INDEXED BY idx_attachments_listed ON a.message_id = m.id WHERE m.has_attachments != 0 AND "
      "m.folder_role != 'trash' AND a.is_inline = 0 ORDER BY m.date_unix DESC");
  ASSERT_TRUE(stmt.has_value()) << stmt.error().Text();
  auto joined = stmt->ReadAll([](const sqlite::Statement& r) {
    models::AttachmentCatalogItem a;
    a.ID = r.Text(0);
    a.MessageID = r.Text(1);
    a.AccountID = r.Text(2);
    a.Filename = r.Text(3);
    a.MIMEType = r.Text(4);
    a.Size = r.Int(5);
    a.MessageSubject = r.Text(6);
    a.SenderName = r.Text(7);
    a.SenderAddress = r.Text(8);
    a.MessageDate = Time::FromUnix(r.Int(9));
    a.Category = models::ClassifyAttachment(a.Filename, a.MIMEType);
    return a;
  });
  ASSERT_TRUE(joined.has_value()) << joined.error().Text();
  EXPECT_EQ(CatalogRows(*catalog), CatalogRows(*joined));
  EXPECT_EQ(*catalog, *joined);  // the dates' zone offsets too
}

// The catalogue and its count join only the mail whose attachment mark is
// set, which holds all attachment rows while every write that brings some
// sets the mark and none lowers it. Each write path in turn, rows another
// program wrote without the mark, and files without the store's indexes
// must leave both as the plain statement answers.
TEST_F(StoreQueries, AttachmentCatalogAndCountAfterEveryWrite) {
  const char* const roles[] = {"inbox", "archive", "trash", "junk", "sent"};
  std::vector<MailMessage> mail;
  for (int i = 0; i < 60; ++i) {
    MailMessage m = Build({.id = "w" + std::to_string(i), .account = i % 2 ? "A" : "B", .role = roles[i % 5],
                           .minutes_ago = 1000 + i % 7, .from = {"N" + std::to_string(i % 4), "n@example.org"},
                           .subject = "s" + std::to_string(i)});
    // A third without attachments, a third with the mark only (a header
    // that announces some, its body not loaded yet), a third with rows.
    m.HasAttachments = i % 3 != 0;
    if (i % 3 == 2) {
      m.Attachments = {Attachment("w" + std::to_string(i) + "-a", "a.pdf", false),
                       Attachment("w" + std::to_string(i) + "-b", "b.png", i % 2 == 0)};
    }
    mail.push_back(std::move(m));
  }
  ASSERT_TRUE(store->UpsertMessages(mail).has_value());
  ExpectCatalogAsThePlainStatement(*store, "first stored");

  for (int i : {0, 1, 3, 4, 6, 7, 9, 10}) {  // bodies bring attachments, the mark set or not before
    MailMessage body = mail[i];
    body.HasAttachments = false;
    body.Attachments = {Attachment("w" + std::to_string(i) + "-body", "c.docx", i % 4 == 1)};
    auto stored = store->StoreLoadedBody(body);
    ASSERT_TRUE(stored.has_value() && *stored) << i;
  }
  ExpectCatalogAsThePlainStatement(*store, "bodies loaded");

  std::vector<MailMessage> again = mail;  // a header pass: no mark, no attachments
  for (auto& m : again) {
    m.HasAttachments = false;
    m.Attachments.clear();
  }
  ASSERT_TRUE(store->UpsertMessages(again).has_value());
  ExpectCatalogAsThePlainStatement(*store, "stored again without attachments");

  // An attachment sent again under another message stays with its first.
  MailMessage other = Build({.id = "w-other", .account = "A", .role = "inbox", .minutes_ago = 5});
  other.Attachments = {Attachment("w2-a", "a.pdf", false), Attachment("w-other-a", "o.pdf", false)};
  ASSERT_TRUE(store->UpsertMessages({other}).has_value());
  ExpectCatalogAsThePlainStatement(*store, "an attachment of another message");

  for (int i = 0; i < 60; i += 4) {
    ASSERT_TRUE(store->MoveMessageFolder(mail[i].ID, "A::trash", "trash").has_value());
  }
  for (int i = 2; i < 60; i += 5) {
    ASSERT_TRUE(store->MoveMessageFolder(mail[i].ID, "B::inbox", "inbox").has_value());
  }
  ExpectCatalogAsThePlainStatement(*store, "moved to and out of the trash");

  // The server copy of a moved message replaces its placeholder, whose
  // attachments go with it; the copy brings its own.
  auto moved = [](const std::string& id, uint32_t uid) {
    MailMessage m = Build({.id = id, .account = "A", .role = "trash", .minutes_ago = 3});
    m.UID = uid;
    m.MessageIDHeader = "<moved@example.org>";
    m.Attachments = {Attachment(id + "-a", "l.pdf", false)};
    return m;
  };
  ASSERT_TRUE(store->UpsertMessages({moved("w-local", 0)}).has_value());
  ExpectCatalogAsThePlainStatement(*store, "a placeholder in the trash");
  ASSERT_TRUE(store->UpsertMessages({moved("w-server", 77)}).has_value());
  ASSERT_TRUE(store->MoveMessageFolder("w-server", "A::archive", "archive").has_value());
  ExpectCatalogAsThePlainStatement(*store, "the placeholder replaced");

  ASSERT_TRUE(store->DeleteMessageHard(mail[5].ID).has_value());
  ASSERT_TRUE(store->EmptyTrash("B").has_value());
  ExpectCatalogAsThePlainStatement(*store, "deleted");

  // Attachment rows another program wrote without their message's mark.
  testing::RawFile raw(store->DBPath());
  raw.Exec("INSERT INTO attachments (id, message_id, filename, mime_type, size, is_inline) VALUES "
           "('w-raw-1', 'w15', 'raw.pdf', 'application/pdf', 9, 0), ('w-raw-2', 'w-other', 'raw.png', 'image/png', 9, 1)");
  ASSERT_EQ(raw.Scalar("SELECT has_attachments FROM messages WHERE id = 'w15'"), "0");
  ExpectCatalogAsThePlainStatement(*store, "attachment rows without the mark");

  // Inline marks another program may have written.
  raw.Exec("UPDATE attachments SET is_inline = 2 WHERE rowid % 5 = 0; UPDATE attachments SET is_inline = -1 "
           "WHERE rowid % 5 = 1; UPDATE attachments SET is_inline = 'yes' WHERE rowid % 7 = 3;"
           "UPDATE attachments SET is_inline = '0' WHERE rowid % 7 = 4");
  ExpectCatalogAsThePlainStatement(*store, "inline marks of another program");

  for (const char* index : {"idx_messages_trash_attached", "idx_messages_attached_date", "idx_attachments_listed"}) {
    raw.Exec(std::string("DROP INDEX ") + index);
    ExpectCatalogAsThePlainStatement(*store, std::string("without ") + index);
  }
}

TEST(NormalizeSubject, PrefixesInAnyStack) {
  struct Row {
    const char* subject;
    const char* want;
  } rows[] = {
      {"RE: Fwd: 回复：Hello", "hello"},
      {"RE:FWD:回复：Hello", "hello"},
      {"  fw: re:  转发: 回复:Topic Two  ", "topic two"},
      {"Re: Re: Re: x", "x"},
      {"Re:", ""},
      {"  回复： ", ""},
      {"Re Hello", "re hello"},
      {"回复 : Hello", "回复 : hello"},
      {"Ｒｅ：Hello", "ｒｅ：hello"},
      {"Aw: Hallo", "aw: hallo"},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(NormalizeSubject(r.subject), r.want) << r.subject;
}

TEST_F(StoreQueries, Correspondence) {
  MailMessage first = Detail("a-in-1");
  CorrespondenceCounts counts = store->CountCorrespondence(&first);
  EXPECT_EQ(counts.same_subject, 3);
  // NOCASE folds the letters, but " alice@EXAMPLE.com " keeps its blanks.
  EXPECT_EQ(counts.same_sender, 1);
  CorrespondenceCounts none = store->CountCorrespondence(nullptr);
  EXPECT_EQ(none.same_subject, 0);
  EXPECT_EQ(none.same_sender, 0);
  MailMessage prefix_only = first;
  prefix_only.Subject = "Re:";
  prefix_only.From.Address = "  ";
  counts = store->CountCorrespondence(&prefix_only);
  EXPECT_EQ(counts.same_subject, 0);
  EXPECT_EQ(counts.same_sender, 0);

  auto drawer = store->FetchCorrespondence("a-in-1");
  ASSERT_TRUE(drawer.has_value()) << drawer.error().Text();
  auto ids = [](const std::vector<MailMessage>& list) {
    Ids out;
    for (const auto& m : list) out.push_back(m.ID);
    return out;
  };
  EXPECT_EQ(ids(drawer->same_subject), (Ids{"b-in-1", "a-in-1", "a-in-2"}));
  EXPECT_EQ(ids(drawer->same_sender), (Ids{"b-in-1", "a-in-1"}));

  auto unknown = store->FetchCorrespondence("no-such-message");
  ASSERT_TRUE(unknown.has_value());
  EXPECT_TRUE(unknown->same_subject.empty());
  EXPECT_TRUE(unknown->same_sender.empty());
}

TEST_F(StoreQueries, ContactsMergeAndRank) {
  auto vip = store->ToggleVIPContact("  Eve@Example.NET ");
  ASSERT_TRUE(vip.has_value());
  EXPECT_TRUE(*vip);
  auto contacts = store->FetchContacts();
  ASSERT_TRUE(contacts.has_value()) << contacts.error().Text();
  struct Want {
    std::string address;
    std::string name;
    int count;
    int64_t last_minutes_ago;
    std::vector<std::string> accounts;
    bool vip;
  };
  const std::vector<Want> want = {
      {"eve@example.net", "Eve", 1, 480, {"B"}, true},
      // The newest row's address as stored; the name of the newest row that has one.
      {" alice@EXAMPLE.com ", "Alice Wong", 2, 30, {"A", "B"}, false},
      {"me@A.test", "Me", 2, 180, {"A"}, false},
      {"BOB@Example.com", "Bob", 1, 120, {"A"}, false},
      {"spam@junk.test", "", 1, 360, {"A"}, false},
      {"dave@example.org", "Dave", 1, 420, {"B"}, false},
  };
  ASSERT_EQ(contacts->size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const auto& c = (*contacts)[i];
    const auto& w = want[i];
    EXPECT_EQ(c.Address, w.address) << i;
    EXPECT_EQ(c.Name, w.name) << w.address;
    EXPECT_EQ(c.MessageCount, w.count) << w.address;
    EXPECT_EQ(c.LastMessageAt.Unix(), kNow - w.last_minutes_ago * 60) << w.address;
    auto accounts = c.AccountIDs;
    std::sort(accounts.begin(), accounts.end());
    EXPECT_EQ(accounts, w.accounts) << w.address;
    EXPECT_EQ(c.IsVIP, w.vip) << w.address;
  }
}

TEST_F(StoreQueries, ToggleVIPTwiceAcrossSpellings) {
  auto on = store->ToggleVIPContact("Dave@Example.org");
  auto off = store->ToggleVIPContact("  dave@EXAMPLE.ORG\t");
  ASSERT_TRUE(on.has_value() && off.has_value());
  EXPECT_TRUE(*on);
  EXPECT_FALSE(*off);
  auto contacts = store->FetchContacts();
  ASSERT_TRUE(contacts.has_value());
  for (const auto& c : *contacts) EXPECT_FALSE(c.IsVIP) << c.Address;
}

// The VIP look-up fails while writing still works: taking the failure for "not
// a VIP" would answer true for a contact that is one.
TEST_F(StoreQueries, ToggleVIPFailingLookUpIsAnError) {
  {
    auto raw = sqlite::Database::Open(store->DBPath());
    ASSERT_TRUE(raw.has_value());
    // The store may be writing too (it indexes new mail in the background).
    ASSERT_TRUE(raw->ExecScript("PRAGMA busy_timeout = 5000").has_value());
    auto done = raw->ExecScript(
        "DROP TABLE vip_contacts;"
        "CREATE TABLE vip_rows (address TEXT PRIMARY KEY, extra TEXT NOT NULL);"
        "INSERT INTO vip_rows VALUES ('eve@example.net', '{');"
        "CREATE VIEW vip_contacts AS SELECT address FROM vip_rows WHERE json(extra) IS NOT NULL;"
        "CREATE TRIGGER vip_write INSTEAD OF INSERT ON vip_contacts "
        "BEGIN INSERT OR REPLACE INTO vip_rows VALUES (NEW.address, '{'); END;");
    ASSERT_TRUE(done.has_value()) << done.error().Text();
  }
  auto toggled = store->ToggleVIPContact("eve@example.net");
  EXPECT_FALSE(toggled.has_value()) << "answered " << (toggled.has_value() && *toggled);
}

// The list views of every shape, each with the index it walks.
std::vector<MessageQuery> ListQueries() {
  std::vector<MessageQuery> queries(14);
  queries[1].FolderID = "A::inbox";
  queries[2].FolderRole = "inbox";
  queries[3].AccountID = "A";
  queries[4].UnreadOnly = true;
  queries[5].StarredOnly = true;
  queries[6].TodoOnly = true;
  queries[7].HasAttachOnly = true;
  queries[8].AccountID = "B";
  queries[8].TodoOnly = true;
  queries[9].AccountID = "A";
  queries[9].FolderID = "A::inbox";
  queries[9].UnreadOnly = true;
  queries[10].StarredOnly = true;
  queries[10].TodoOnly = true;
  queries[11].SearchText = "from:alice";
  queries[12].SearchText = "report is:unread";
  queries[13].AccountID = "A";
  queries[13].FolderRole = "sent";
  return queries;
}

// What every list view, the contacts, the catalogue and the counts answer.
std::vector<std::string> EveryAnswer(MailStore& store) {
  std::vector<std::string> out;
  for (const auto& q : ListQueries()) {
    auto got = store.QueryMessages(q);
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().Text());
    std::string ids;
    for (const auto& m : got.value_or(std::vector<MailMessage>{})) ids += m.ID + " ";
    out.push_back(ids);
  }
  auto contacts = store.FetchContacts();
  EXPECT_TRUE(contacts.has_value());
  for (const auto& c : contacts.value_or(std::vector<models::ContactSummary>{})) {
    out.push_back(c.Address + "/" + c.Name + "/" + std::to_string(c.MessageCount));
  }
  auto catalog = store.FetchAttachmentCatalog();
  EXPECT_TRUE(catalog.has_value());
  for (const auto& a : catalog.value_or(std::vector<models::AttachmentCatalogItem>{})) {
    out.push_back(a.ID + "/" + a.Category + "/" + a.MessageSubject);
  }
  StoreCounts c = store.Counts();
  MailMessage report = Build({.id = "x", .account = "A", .role = "inbox", .from = {"", "alice@example.com"},
                              .subject = "Re: quarterly report"});
  CorrespondenceCounts corr = store.CountCorrespondence(&report);
  for (int64_t n : {c.accounts, c.messages, c.attachments, store.TotalInboxUnread(), store.CountStarred(),
                    store.CountTodos(), store.CountAttachments(), corr.same_subject, corr.same_sender}) {
    out.push_back(std::to_string(n));
  }
  return out;
}

// Every list view walks an index of its own, named in its statement; the
// statement must prepare on a current file, and a file without those indexes
// (dropped by hand, or by another program) must give the same answers.
TEST_F(StoreQueries, TheStoreIndexesChangeNoAnswer) {
  testing::RawFile raw(store->DBPath());
  for (const auto& q : ListQueries()) {
    const std::string sql = MessageQuerySql(q, PlanMessageQuery(q));
    EXPECT_EQ(raw.Scalar("EXPLAIN QUERY PLAN " + sql).rfind("error", 0), std::string::npos) << sql;
  }
  const auto with_indexes = EveryAnswer(*store);
  for (const char* index : {"idx_messages_list_date", "idx_messages_list_folder", "idx_messages_list_role",
                            "idx_messages_list_account", "idx_messages_list_starred", "idx_messages_list_todo",
                            "idx_messages_sender", "idx_messages_catalog", "idx_attachments_listed",
                            "idx_messages_attached_date", "idx_messages_trash_attached"}) {
    raw.Exec(std::string("DROP INDEX ") + index);
  }
  raw.Exec("DROP TRIGGER messages_search_update; DROP TRIGGER messages_search_delete; DROP TABLE messages_search");
  EXPECT_EQ(EveryAnswer(*store), with_indexes);
}

// A file with mail written before the store's own indexes existed: opening
// it does not wait for them (here the file's write lock is held meanwhile,
// so none can be built), the answers stay the same without them, a store
// closed while they are built leaves a sound file, and the next open
// finishes them in the background.
TEST_F(StoreQueries, AFileFromBeforeTheStoreIndexesGetsThemInTheBackground) {
  const auto expected = EveryAnswer(*store);
  const std::string kIndexNames =
      "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_schema WHERE type = 'index' ORDER BY name)";
  testing::RawFile raw(store->DBPath());
  const std::string all_indexes = raw.Scalar(kIndexNames);
  ASSERT_EQ(store->MissingIndexCount(), 0);
  ASSERT_TRUE(store->Close().has_value());
  // Everything but the schema's own indexes and those of the keys.
  raw.Exec(R"sql(
    CREATE TEMP TABLE store_indexes AS SELECT name FROM sqlite_schema WHERE type = 'index'
      AND name NOT LIKE 'sqlite_autoindex%' AND name NOT IN ('idx_messages_account_folder', 'idx_messages_date',
      'idx_messages_role', 'idx_messages_folder_read', 'idx_messages_folder_date', 'idx_messages_role_date',
      'idx_messages_from_addr', 'idx_attachments_message_id', 'idx_attachments_inline');
  )sql");
  const int64_t dropped = raw.Count("temp.store_indexes");
  ASSERT_GT(dropped, 5);
  for (int64_t i = 0; i < dropped; ++i) {
    raw.Exec("DROP INDEX " + raw.Scalar("SELECT name FROM temp.store_indexes LIMIT 1 OFFSET " + std::to_string(i)));
  }
  // The schema's first indexes that the store's have superseded since.
  for (const SupersededIndex& old : SupersededIndexes()) raw.Exec(old.sql);

  raw.Exec("BEGIN IMMEDIATE");
  store = testing::OpenStore(tmp.str());
  ASSERT_TRUE(store);
  EXPECT_EQ(store->MissingIndexCount(), dropped);
  EXPECT_EQ(EveryAnswer(*store), expected);
  // Closed as soon as the builds can start: before, during or after some.
  raw.Exec("ROLLBACK");
  ASSERT_TRUE(store->Close().has_value());
  EXPECT_EQ(raw.Scalar("PRAGMA integrity_check"), "ok");

  store = testing::OpenStore(tmp.str());
  ASSERT_TRUE(store);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (store->MissingIndexCount() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(raw.Scalar(kIndexNames), all_indexes);
  EXPECT_EQ(EveryAnswer(*store), expected);
}

// Each index of the schema that the store drops as superseded leads, column
// by column (name, direction, collation), the full index that supersedes it.
TEST_F(StoreQueries, ASupersededIndexLeadsItsSuccessor) {
  testing::RawFile raw(store->DBPath());
  auto key_columns = [&](const std::string& index) {
    return raw.Scalar("SELECT group_concat(name || ' ' || desc || ' ' || coll, ', ') FROM (SELECT * FROM "
                      "pragma_index_xinfo('" + index + "') WHERE key = 1 ORDER BY seqno)");
  };
  for (const SupersededIndex& old : SupersededIndexes()) {
    EXPECT_EQ(raw.Count("sqlite_schema WHERE name = '" + std::string(old.name) + "'"), 0) << old.name;
    EXPECT_EQ(raw.Scalar("SELECT partial FROM pragma_index_list('messages') WHERE name = '" + std::string(old.by) + "'"),
              "0") << old.by;
    raw.Exec(std::string("BEGIN; ") + old.sql);
    const std::string leading = key_columns(old.name);
    raw.Exec("ROLLBACK");
    const std::string successor = key_columns(old.by);
    ASSERT_FALSE(leading.empty()) << old.name;
    EXPECT_TRUE(successor == leading || successor.starts_with(leading + ", ")) << old.name << ": " << leading
                                                                               << " / " << old.by << ": " << successor;
  }
}

TEST_F(StoreQueries, DatabaseErrorsAreErrorsAndCountsZero) {
  {
    auto raw = sqlite::Database::Open(store->DBPath());
    ASSERT_TRUE(raw.has_value());
    ASSERT_TRUE(raw->ExecScript("PRAGMA busy_timeout = 5000").has_value());
    auto dropped = raw->ExecScript(
        "DROP TABLE attachments; DROP TABLE messages; DROP TABLE vip_contacts; DROP TABLE accounts;");
    ASSERT_TRUE(dropped.has_value()) << dropped.error().Text();
  }
  EXPECT_FALSE(store->QueryMessages({}).has_value());
  EXPECT_FALSE(store->FetchAttachmentCatalog().has_value());
  EXPECT_FALSE(store->FetchContacts().has_value());
  EXPECT_FALSE(store->FetchCorrespondence("a-in-1").has_value());
  // A VIP look-up that fails must not be taken for "not a VIP".
  EXPECT_FALSE(store->ToggleVIPContact("eve@example.net").has_value());
  MailMessage m = Build({.id = "x", .account = "A", .role = "inbox", .from = {"", "alice@example.com"},
                         .subject = "Quarterly report"});
  CorrespondenceCounts counts = store->CountCorrespondence(&m);
  EXPECT_EQ(counts.same_subject + counts.same_sender, 0);
  StoreCounts c = store->Counts();
  EXPECT_EQ(c.accounts + c.messages + c.attachments, 0);
  EXPECT_EQ(store->TotalInboxUnread() + store->CountStarred() + store->CountTodos() + store->CountAttachments(),
            0);
}

}  // namespace
}  // namespace corvane::store
