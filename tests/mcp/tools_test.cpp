// The fourteen tools through the built program, on a store seeded by the
// test: their exact texts (keys in byte order, records in their own order,
// two-space indentation, dates in the local zone), argument readers and
// error texts. The tools that talk to mail servers run end to end in
// sdk_client_test.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mcp_program.h"
#include "models/records.h"
#include "support/store_fixture.h"

namespace corvane::mcp::testing {
namespace {

using store::testing::Folder;

// Starts from the store fixture's account and sets the address apart from the display name, so the
// tests can select an account by either one. Only a demo account gets its provider replaced; the
// others keep the fixture's, which list_accounts shows as "custom".
models::MailAccount Account(const std::string& id, const std::string& name, const std::string& email,
                            bool demo = false) {
  models::MailAccount a = store::testing::Account(id, name, demo);
  a.EmailAddress = email;
  // Nothing listens there: a flag push the tests cause fails at once and
  // never leaves the machine.
  a.IMAPHost = a.SMTPHost = "127.0.0.1";
  a.IMAPPort = a.SMTPPort = 1;
  if (demo) a.ProviderID = "demo";
  return a;
}

// The identifier comes from the fixture: folder identifier, "::", UID, as in "acc-a::INBOX::1".
// Messages start unread and unstarred, and the snippet repeats the subject, so a word searched for
// in a subject is in the snippet as well.
models::MailMessage Message(const models::MailFolder& f, uint32_t uid, const std::string& subject, int64_t unix) {
  models::MailMessage m = store::testing::Message(f, uid);
  m.Subject = subject;
  m.Date = Time::FromUnix(unix);
  m.Snippet = "snippet of " + subject;
  return m;
}

// The tests expect message dates at +08:00, so this instant reads 11:04:05 there. The same clock
// time written with +08:00 is 28800 seconds earlier, 1735758245, the number the snooze test
// expects.
constexpr int64_t kT0 = 1735787045;  // 2025-01-02T03:04:05Z

// Alice (three folders, five messages), Bob (an inbox of 105 unread
// messages, no archive or trash folder) and a demo account.
void Seed(store::MailStore& s) {
  // The address is stored in mixed case on purpose: list_accounts must return it as written, while
  // a lower-case selector must still find the account.
  ASSERT_TRUE(s.UpsertAccount(Account("acc-a", "Alice Work", "Alice@Example.org")).has_value());
  ASSERT_TRUE(s.UpsertAccount(Account("acc-b", "Bob", "bob@example.net")).has_value());
  ASSERT_TRUE(s.UpsertAccount(Account("demo-1", "Demo", "demo@example.org", true)).has_value());
  // Stored as UTC, so last_sync prints with "Z", unlike the message dates, which are made by
  // Time::FromUnix. Bob gets no time and an error text instead, which covers the null last_sync
  // and the filled last_error.
  ASSERT_TRUE(s.UpdateAccountSyncStatus("acc-a", Time::FromUnixUTC(kT0), "").has_value());
  ASSERT_TRUE(s.UpdateAccountSyncStatus("acc-b", std::nullopt, "connection refused").has_value());
  const auto inbox = Folder("acc-a", "INBOX", "inbox");
  const auto archive = Folder("acc-a", "Archive", "archive");
  const auto trash = Folder("acc-a", "Trash", "trash");
  const auto bob_inbox = Folder("acc-b", "INBOX", "inbox");
  ASSERT_TRUE(s.UpsertFolders({inbox, archive, trash, bob_inbox}).has_value());

  std::vector<models::MailMessage> msgs;
  // The three inbox messages are an hour apart with the highest UID newest, so a list that runs
  // newest first gives UIDs 3, 2, 1. The archived report and the old spam are one and two hours
  // older than this one.
  auto invoice = Message(inbox, 1, "Invoice for March", kT0);
  invoice.From = {"Carol", "carol@shop.example"};
  invoice.To = std::vector<models::EmailAddress>{{"Alice", "alice@example.org"}};
  invoice.Cc = std::vector<models::EmailAddress>{{"", "dave@example.org"}};
  invoice.Snippet = "Your invoice <total> & more";
  invoice.TextBody = "See the attached file.";
  // The only seeded message with a body, recipients and an attachment; ReadMessage uses the
  // meeting, which has none of these, for the empty forms.
  invoice.IsBodyLoaded = true;
  models::MailAttachment att;
  att.ID = invoice.ID + "::att-1";
  att.MessageID = invoice.ID;
  att.Filename = "invoice.pdf";
  att.MIMEType = "application/pdf";
  att.Size = 2048;
  att.RawData = std::string(2048, 'x');
  invoice.Attachments = {att};
  msgs.push_back(invoice);
  auto meeting = Message(inbox, 2, "Team meeting", kT0 + 3600);
  // With the meeting and the newsletter read, the invoice is Alice's only unread inbox message,
  // which gives inbox_unread 1 and a single row for unread_only.
  meeting.IsRead = true;
  meeting.IsStarred = true;
  msgs.push_back(meeting);
  auto news = Message(inbox, 3, "Newsletter", kT0 + 7200);
  news.IsRead = true;
  msgs.push_back(news);
  msgs.push_back(Message(archive, 1, "Archived report", kT0 - 3600));
  auto spam = Message(trash, 1, "Old spam", kT0 - 7200);
  // Starred so that a starred search over all roles would return two messages if the trash were
  // not left out; the test expects only the meeting.
  spam.IsStarred = true;
  msgs.push_back(spam);
  // 105 is more than the cap of 100 in list_messages, so both the cap there and its absence in
  // search_messages show. The dates run from kT0 - 99999 to kT0 - 99895, older than all of Alice's
  // mail, so her messages lead a list over every account.
  for (uint32_t uid = 1; uid <= 105; ++uid) msgs.push_back(Message(bob_inbox, uid, "Bob mail " + std::to_string(uid), kT0 - 100000 + uid));
  ASSERT_TRUE(s.UpsertMessages(msgs).has_value());
}

// The "id" members of a list answer, in order.
std::vector<std::string> IDs(const std::string& text) {
  // An answer that is not a list, such as an "ERROR: " text, is recorded as a failure together
  // with the text and gives an empty vector, so the caller's own comparison still runs and names
  // its case.
  std::vector<std::string> ids;
  auto doc = ParseJson(text);
  if (!doc || !doc->is_array()) {
    ADD_FAILURE() << "not a list: " << text;
    return ids;
  }
  for (const auto& item : *doc) ids.push_back(item["id"].get<std::string>());
  return ids;
}

// GoogleTest builds a new fixture object for each test, so each one seeds a store and starts a
// program of its own, and the changes one test makes do not reach the next.
class Tools : public ::testing::Test {
 protected:
  // The store is opened and seeded before the program starts, so its first answer already sees the
  // data. The null check must stop here, because Seed is given the dereferenced pointer.
  void SetUp() override {
    store_ = data_.OpenStore();
    ASSERT_NE(store_, nullptr);
    Seed(*store_);
    mcp_ = std::make_unique<McpProgram>(data_.env());
  }
  // GoogleTest calls this even when SetUp stopped at a fatal failure, and then no program was
  // started, hence the null check. Otherwise each test also demands that the program finishes with
  // 0.
  void TearDown() override {
    if (mcp_) {
      EXPECT_EQ(mcp_->Finish(), 0);
    }
  }
  // Failures come back as text beginning with "ERROR: ", so a test compares good answers and
  // refusals in the same way.
  std::string Tool(const std::string& name, const std::string& args = "{}") { return mcp_->Tool(name, args); }

  // Members are destroyed in reverse order of declaration: first the program, then the store, and
  // last the data directory both of them use. Keep this order when adding members.
  DataDir data_;
  std::unique_ptr<store::MailStore> store_;  // the same database, from this second process
  std::unique_ptr<McpProgram> mcp_;
};

// inbox_unread counts the inbox alone: Alice's unread archived report is not in her 1. Bob's
// folder_count of 1 confirms that he has neither archive nor trash, which MarkMessagesLocally
// relies on.
TEST_F(Tools, ListAccounts) {
  EXPECT_EQ(Tool("list_accounts"), R"([
  {
    "auth_method": "password",
    "display_name": "Alice Work",
    "email_address": "Alice@Example.org",
    "folder_count": 3,
    "id": "acc-a",
    "inbox_unread": 1,
    "is_demo": false,
    "is_enabled": true,
    "last_error": "",
    "last_sync": "2025-01-02T03:04:05Z",
    "provider_id": "custom"
  },
  {
    "auth_method": "password",
    "display_name": "Bob",
    "email_address": "bob@example.net",
    "folder_count": 1,
    "id": "acc-b",
    "inbox_unread": 105,
    "is_demo": false,
    "is_enabled": true,
    "last_error": "connection refused",
    "last_sync": null,
    "provider_id": "custom"
  },
  {
    "auth_method": "password",
    "display_name": "Demo",
    "email_address": "demo@example.org",
    "folder_count": 0,
    "id": "demo-1",
    "inbox_unread": 0,
    "is_demo": true,
    "is_enabled": true,
    "last_error": "",
    "last_sync": null,
    "provider_id": "demo"
  }
])");
}

// The outer members are in byte order, but "from" is a record with its own order, so "name" stands
// before "address". Highlights are null when none are found, not an empty list.
TEST_F(Tools, ListMessagesSummaryText) {
  EXPECT_EQ(Tool("list_messages", R"({"account_email":"alice@example.org","unread_only":true})"), R"([
  {
    "account_id": "acc-a",
    "date": "2025-01-02T11:04:05+08:00",
    "folder_role": "inbox",
    "from": {
      "name": "Carol",
      "address": "carol@shop.example"
    },
    "has_attachments": true,
    "highlights": null,
    "id": "acc-a::INBOX::1",
    "is_read": false,
    "is_starred": false,
    "label": "",
    "note": "",
    "snippet": "Your invoice \u003ctotal\u003e \u0026 more",
    "subject": "Invoice for March"
  }
])");
  // An unknown account is an error that repeats the selector, not an empty list; a known account
  // with nothing to show gives "[]".
  EXPECT_EQ(Tool("list_messages", R"({"account_email":"nobody@example.org"})"),
            "ERROR: 未找到匹配的邮箱账号: nobody@example.org");
  EXPECT_EQ(Tool("list_todo_emails"), "[]");
}

TEST_F(Tools, ListMessagesSelectorsRolesAndLimits) {
  // Newest first. Without a folder_role only the inbox is listed, so Alice's archived and trashed
  // messages are absent from the rows that give no role.
  const std::vector<std::string> alice_inbox = {"acc-a::INBOX::3", "acc-a::INBOX::2", "acc-a::INBOX::1"};
  struct Row {
    const char* name;
    const char* args;
    size_t count;                    // the number of summaries
    std::vector<std::string> first;  // the first identifiers, when given
  } rows[] = {
      {"display name in another case", R"({"account_email":"  ALICE work "})", 3, alice_inbox},
      {"identifier written exactly", R"({"account_email":"acc-a"})", 3, alice_inbox},
      {"every role but trash and junk", R"({"account_email":"acc-a","folder_role":"all"})", 4,
       {"acc-a::INBOX::3", "acc-a::INBOX::2", "acc-a::INBOX::1", "acc-a::Archive::1"}},
      {"a role as written: Inbox finds nothing", R"({"folder_role":"Inbox"})", 0, {}},
      {"trash by role", R"({"folder_role":"trash"})", 1, {"acc-a::Trash::1"}},
      {"starred, the trash left out", R"({"folder_role":"all","starred_only":true})", 1, {"acc-a::INBOX::2"}},
      {"starred given as text counts as false", R"({"account_email":"acc-a","starred_only":"true"})", 3, {}},
      {"default limit 20 over every account", "{}", 20, alice_inbox},
      {"limit 500 is cut to 100", R"({"limit":500})", 100, {}},
      {"limit 2.9 is 2", R"({"limit":2.9})", 2, {}},
      {"limit 0 falls back to 20", R"({"limit":0})", 20, {}},
      {"limit -3 falls back to 20", R"({"limit":-3})", 20, {}},
      {"limit as text falls back to 20", R"({"limit":"10"})", 20, {}},
      {"limit beyond 64 bits falls back to 20", R"({"limit":1e30})", 20, {}},
  };
  // An empty "first" checks the count alone. The second bound keeps the loop inside the answer
  // when it is shorter than expected, so a wrong count is reported instead of reading past the
  // end.
  for (const auto& r : rows) {
    std::vector<std::string> ids = IDs(Tool("list_messages", r.args));
    EXPECT_EQ(ids.size(), r.count) << r.name;
    for (size_t i = 0; i < r.first.size() && i < ids.size(); ++i) EXPECT_EQ(ids[i], r.first[i]) << r.name;
  }
  // Names and addresses match in any case, but an identifier must match exactly: "acc-a" finds
  // Alice above and "ACC-A" finds nobody.
  EXPECT_EQ(Tool("list_messages", R"({"account_email":"ACC-A"})"), "ERROR: 未找到匹配的邮箱账号: ACC-A");
}

TEST_F(Tools, SearchMessages) {
  // The query is trimmed before it is checked, so three spaces count as empty. The padded "
  // invoice " below is found for the same reason, and in another case than the subject "Invoice
  // for March".
  EXPECT_EQ(Tool("search_messages", R"({"query":"   "})"), "ERROR: query 参数不能为空");
  EXPECT_EQ(Tool("search_messages", R"({"query":"x","account_email":"zed"})"), "ERROR: 未找到匹配的邮箱账号: zed");
  EXPECT_EQ(IDs(Tool("search_messages", R"({"query":" invoice "})")), std::vector<std::string>{"acc-a::INBOX::1"});
  // "carol" occurs only in the invoice's sender, not in a subject or snippet, so a hit here must
  // come from the From field.
  EXPECT_EQ(IDs(Tool("search_messages", R"({"query":"from:carol"})")), std::vector<std::string>{"acc-a::INBOX::1"});
  // A search looks into the trash too; no upper cap on the limit; default 25.
  EXPECT_EQ(IDs(Tool("search_messages", R"({"query":"spam"})")), std::vector<std::string>{"acc-a::Trash::1"});
  // The word "bob" is in the subjects of all 105 of Bob's messages and in none of Alice's, so the
  // count shows the limit at work: 1000 lets all of them through, and no limit stops at 25.
  EXPECT_EQ(IDs(Tool("search_messages", R"({"query":"bob","limit":1000})")).size(), 105u);
  EXPECT_EQ(IDs(Tool("search_messages", R"({"query":"bob"})")).size(), 25u);
  // "mail" matches Bob's subjects but nothing of Alice's, so any hit would mean that the account
  // selector was ignored.
  EXPECT_EQ(IDs(Tool("search_messages", R"({"query":"mail","account_email":"acc-a"})")).size(), 0u);
}

// The blanks around the identifier are trimmed. An attachment is described by name, type and size
// only; its 2048 bytes of data are not part of the answer.
TEST_F(Tools, ReadMessage) {
  EXPECT_EQ(Tool("read_message", R"({"message_id":" acc-a::INBOX::1 "})"), R"({
  "account_id": "acc-a",
  "attachments": [
    {
      "filename": "invoice.pdf",
      "id": "acc-a::INBOX::1::att-1",
      "is_inline": false,
      "mime_type": "application/pdf",
      "size": 2048
    }
  ],
  "cc": [
    {
      "name": "",
      "address": "dave@example.org"
    }
  ],
  "date": "2025-01-02T11:04:05+08:00",
  "from": {
    "name": "Carol",
    "address": "carol@shop.example"
  },
  "highlights": null,
  "id": "acc-a::INBOX::1",
  "is_read": false,
  "is_starred": false,
  "label": "",
  "note": "",
  "subject": "Invoice for March",
  "text_body": "See the attached file.",
  "to": [
    {
      "name": "Alice",
      "address": "alice@example.org"
    }
  ]
})");
  // No body loaded, no recipients, no attachments: empty texts and lists.
  auto plain = ParseJson(Tool("read_message", R"({"message_id":"acc-a::INBOX::2"})"));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ((*plain)["text_body"], "");
  // Joining the three texts checks in one comparison that each is an empty list and not null;
  // highlights, by contrast, are null when there are none.
  EXPECT_EQ(WriteJson((*plain)["attachments"]) + WriteJson((*plain)["to"]) + WriteJson((*plain)["cc"]), "[][][]");
  // A missing identifier and one that matches no message give different errors, and the second
  // repeats the identifier.
  EXPECT_EQ(Tool("read_message", "{}"), "ERROR: message_id 参数不能为空");
  EXPECT_EQ(Tool("read_message", R"({"message_id":"nope"})"), "ERROR: 未找到邮件: nope");
}

// Summaries look for highlights in the subject and snippet, read_message
// also in the text body.
TEST_F(Tools, SmartHighlights) {
  // A folder with the role "custom" keeps these two messages apart from the seeded ones, so
  // listing by that role returns exactly them.
  const auto notices = Folder("acc-a", "Notices", "custom");
  ASSERT_TRUE(store_->UpsertFolders({notices}).has_value());
  // The code is in the text body alone, with neither subject nor snippet giving it away, so the
  // list must show null while read_message finds it.
  auto code = Message(notices, 1, "登录提醒", kT0);
  code.Snippet = "请在页面中输入";
  code.TextBody = "您的验证码是 482913，5 分钟内有效。";
  // One minute older than the code message, which fixes the order the checks rely on: index 0 is
  // the code, index 1 the parcel. The number is in lower case here and must come back in upper
  // case as copyValue.
  auto parcel = Message(notices, 2, "Your parcel is on its way", kT0 - 60);
  parcel.Snippet = "Tracking: sf1234567890";
  ASSERT_TRUE(store_->UpsertMessages({code, parcel}).has_value());

  auto list = ParseJson(Tool("list_messages", R"({"folder_role":"custom"})"));
  ASSERT_TRUE(list.has_value() && list->size() == 2u);
  EXPECT_TRUE((*list)[0]["highlights"].is_null()) << "the code is only in the body";
  ASSERT_TRUE((*list)[1]["highlights"].is_array()) << WriteJson(*list);
  EXPECT_EQ((*list)[1]["highlights"][0]["kind"], "trackingNumber");
  EXPECT_EQ((*list)[1]["highlights"][0]["copyValue"], "SF1234567890");

  auto read = ParseJson(Tool("read_message", "{\"message_id\":\"" + code.ID + "\"}"));
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE((*read)["highlights"].is_array()) << WriteJson(*read);
  // A shared record: its own member order, not byte order.
  EXPECT_NE(Tool("read_message", "{\"message_id\":\"" + code.ID + "\"}")
                .find("\"highlights\": [\n    {\n      \"id\": \"verificationCode::482913\",\n"
                      "      \"kind\": \"verificationCode\",\n      \"label\": \"验证码 482913\",\n"
                      "      \"copyValue\": \"482913\"\n    }\n  ],"),
            std::string::npos);
}

TEST_F(Tools, MarkMessagesLocally) {
  // The rows run in order against one store and their changes add up; the checks after the loop
  // look at the final state. An action is judged only once a message is found: "READ" on a real
  // message is refused, while "zap" with only "nope" gives a count of 0.
  struct Row {
    const char* name;
    const char* args;
    const char* want;
  } rows[] = {
      {"no identifiers", R"({"action":"archive","message_ids":[]})", "ERROR: 请提供 message_ids"},
      {"action in another case, at the first message", R"({"action":"READ","message_ids":["acc-a::INBOX::3"]})",
       "ERROR: 不支持的操作 action: READ"},
      {"unknown action and no message found", R"({"action":"zap","message_ids":["nope"]})",
       "{\n  \"action\": \"zap\",\n  \"updated_count\": 0\n}"},
      {"archive: non-texts and blanks skipped, duplicates counted",
       R"({"action":" archive ","message_ids":["nope",5,"","acc-a::INBOX::3","acc-a::INBOX::3"]})",
       "{\n  \"action\": \"archive\",\n  \"updated_count\": 2\n}"},
      {"delete without a trash folder, by message_id", R"({"action":"delete","message_id":" acc-b::INBOX::1 "})",
       "{\n  \"action\": \"delete\",\n  \"updated_count\": 1\n}"},
      {"delete of a message in the trash", R"({"action":"delete","message_ids":["acc-a::Trash::1"]})",
       "{\n  \"action\": \"delete\",\n  \"updated_count\": 1\n}"},
      {"read changes the store whatever the server push does", R"({"action":"read","message_ids":["acc-a::INBOX::1"]})",
       "{\n  \"action\": \"read\",\n  \"updated_count\": 1\n}"},
      {"unstar", R"({"action":"unstar","message_ids":["acc-a::INBOX::2"]})",
       "{\n  \"action\": \"unstar\",\n  \"updated_count\": 1\n}"},
  };
  // In the archive row "nope" matches nothing and 5 and "" are skipped, leaving the same
  // identifier twice and a count of 2. The second one is still found after the first has moved the
  // message.
  for (const auto& r : rows) EXPECT_EQ(Tool("mark_messages", r.args), r.want) << r.name;

  // A move changes the folder and role but not the identifier: "acc-a::INBOX::3" still names the
  // message once it is in the archive. Bob's deleted message goes to "acc-b::Trash" although no
  // such folder was seeded.
  struct Where {
    const char* id;
    const char* folder;
    const char* role;
  } moved[] = {
      {"acc-a::INBOX::3", "acc-a::Archive", "archive"},
      {"acc-b::INBOX::1", "acc-b::Trash", "trash"},
      {"acc-a::Trash::1", "acc-a::Trash", "trash"},
  };
  for (const auto& w : moved) {
    // Read through the test's own store, so this checks what reached the database and not just
    // what the program answered.
    auto m = store_->FetchMessageDetail(w.id);
    // The outer value tells whether the query worked, the inner one whether the message exists;
    // both must hold before the fields are read.
    ASSERT_TRUE(m.has_value() && m->has_value()) << w.id;
    EXPECT_EQ((*m)->FolderID, w.folder) << w.id;
    EXPECT_EQ((*m)->FolderRole, w.role) << w.id;
    EXPECT_EQ((*m)->UID, 0u) << w.id << ": a local move until the next synchronisation";
  }
  // The invoice was seeded unread and the meeting starred, so both flags have really changed,
  // although no mail server listens at the account's address.
  EXPECT_TRUE(store_->FetchMessageDetail("acc-a::INBOX::1").value()->IsRead);
  EXPECT_FALSE(store_->FetchMessageDetail("acc-a::INBOX::2").value()->IsStarred);
}

TEST_F(Tools, LabelNoteSnoozeAndTodo) {
  // The first four rows each put a label, note or snooze on a different message, which the to-do
  // checks below build on. A fraction of a second is cut, not rounded: 03:04:05.999Z gives
  // 1735787045. The last row shows that an unknown identifier gets the same form of answer as a
  // known one.
  struct Row {
    const char* tool;
    const char* args;
    const char* want;
  } rows[] = {
      {"set_email_label", R"({"message_id":"acc-a::INBOX::2","label":" 跟进 "})",
       "{\n  \"label\": \"跟进\",\n  \"message_id\": \"acc-a::INBOX::2\"\n}"},
      {"set_email_note", R"({"message_id":"acc-a::INBOX::3","note":"<call back>"})",
       "{\n  \"message_id\": \"acc-a::INBOX::3\",\n  \"note\": \"\\u003ccall back\\u003e\"\n}"},
      {"set_email_snooze", R"({"message_id":"acc-a::INBOX::1","snooze_until":"2025-01-02T03:04:05+08:00"})",
       "{\n  \"message_id\": \"acc-a::INBOX::1\",\n  \"snooze_until\": 1735758245\n}"},
      {"set_email_snooze", R"({"message_id":"acc-a::Trash::1","snooze_until":"2025-01-02T03:04:05.999Z"})",
       "{\n  \"message_id\": \"acc-a::Trash::1\",\n  \"snooze_until\": 1735787045\n}"},
      {"set_email_snooze", R"({"message_id":"acc-a::INBOX::1","snooze_until":"tomorrow"})",
       "ERROR: snooze_until 需为 ISO8601/RFC3339 格式: parsing time \"tomorrow\": not RFC 3339"},
      {"set_email_label", R"({"label":"x"})", "ERROR: message_id 不能为空"},
      {"set_email_note", R"({"message_id":"  "})", "ERROR: message_id 不能为空"},
      {"set_email_snooze", "{}", "ERROR: message_id 不能为空"},
      {"set_email_label", R"({"message_id":"nope","label":"x"})",
       "{\n  \"label\": \"x\",\n  \"message_id\": \"nope\"\n}"},
  };
  for (const auto& r : rows) EXPECT_EQ(Tool(r.tool, r.args), r.want) << r.tool << " " << r.args;

  // The to-do list: label, note and snooze outside the trash, newest first.
  EXPECT_EQ(IDs(Tool("list_todo_emails")),
            (std::vector<std::string>{"acc-a::INBOX::3", "acc-a::INBOX::2", "acc-a::INBOX::1"}));
  // The limit applies after sorting, so the one entry left is the newest.
  EXPECT_EQ(IDs(Tool("list_todo_emails", R"({"limit":1})")), std::vector<std::string>{"acc-a::INBOX::3"});
  auto snoozed = store_->FetchMessageDetail("acc-a::INBOX::1");
  ASSERT_TRUE(snoozed.has_value() && snoozed->has_value());
  ASSERT_TRUE((*snoozed)->SnoozeUntil.has_value());
  // The row with "tomorrow" came after the good one for this message, so this also shows that a
  // refused time leaves the stored snooze as it was.
  EXPECT_EQ((*snoozed)->SnoozeUntil->Unix(), 1735758245);

  // Empty values clear.
  EXPECT_EQ(Tool("set_email_snooze", R"({"message_id":"acc-a::INBOX::1","snooze_until":""})"),
            "{\n  \"message_id\": \"acc-a::INBOX::1\",\n  \"snooze_until\": 0\n}");
  // A label left out clears the stored one just as an empty text does; the note on the next line
  // is cleared with an empty text.
  Tool("set_email_label", R"({"message_id":"acc-a::INBOX::2"})");
  Tool("set_email_note", R"({"message_id":"acc-a::INBOX::3","note":""})");
  // The trashed message still has its snooze, so the empty list also depends on the trash being
  // left out.
  EXPECT_EQ(Tool("list_todo_emails"), "[]");
}

TEST_F(Tools, Templates) {
  // Nothing is seeded for templates, so these six come from the program itself. The counts further
  // down build on them: 7 after saving one, 6 again after deleting it.
  auto built_in = ParseJson(Tool("list_templates"));
  ASSERT_TRUE(built_in.has_value() && built_in->is_array());
  EXPECT_EQ(built_in->size(), 6u);
  for (const auto& t : *built_in) EXPECT_EQ(t["isBuiltIn"], true);

  // Name and subject are padded to show that both are trimmed, and the category is left out to
  // show that it becomes "自定义".
  const std::string saved = Tool("save_template", R"({"name":" 周报 ","subject":" 本周 ","body":"内容"})");
  auto t = ParseJson(saved);
  ASSERT_TRUE(t.has_value()) << saved;
  const std::string id = (*t)["id"].get<std::string>();
  // 32 hexadecimal digits and four hyphens. The value differs on each run, so the expected text
  // below is built around the identifier just read.
  EXPECT_EQ(id.size(), 36u) << "a new UUID";
  // A template is written in its record's own member order, not in byte order, and with the zero
  // time in both date fields.
  EXPECT_EQ(saved, "{\n  \"id\": \"" + id +
                       "\",\n  \"name\": \"周报\",\n  \"category\": \"自定义\",\n  \"subject\": \"本周\",\n"
                       "  \"body\": \"内容\",\n  \"isBuiltIn\": false,\n  \"createdAt\": \"0001-01-01T00:00:00Z\",\n"
                       "  \"updatedAt\": \"0001-01-01T00:00:00Z\"\n}");
  EXPECT_EQ(IDs(Tool("list_templates"))[0], id) << "the user's templates come first";
  EXPECT_EQ(IDs(Tool("list_templates")).size(), 7u);

  EXPECT_EQ(Tool("save_template", R"({"subject":"s"})"), "ERROR: 模板名称 name 不能为空");
  EXPECT_EQ(Tool("delete_template", R"({"id":" "})"), "ERROR: 模板 id 不能为空");
  // Deleting an identifier that does not exist is answered like a real deletion, so only the count
  // at the end proves that the saved template is gone.
  EXPECT_EQ(Tool("delete_template", R"({"id":"nope"})"), "{\n  \"deleted\": \"nope\"\n}");
  EXPECT_EQ(Tool("delete_template", "{\"id\":\"" + id + "\"}"), "{\n  \"deleted\": \"" + id + "\"\n}");
  EXPECT_EQ(IDs(Tool("list_templates")).size(), 6u);
}

TEST_F(Tools, SendRefusesBeforeSending) {
  struct Row {
    const char* name;
    const char* args;
    const char* want;
  } rows[] = {
      {"unknown account", R"({"account_email":"zed","to":"a@x.org"})", "ERROR: 未找到匹配的邮箱账号: zed"},
      {"no recipient", R"({"to":"  ","subject":"s","body":"b"})", "ERROR: to 收件人不能为空"},
      {"line feed in the subject", R"({"to":"a@x.org","subject":"hi\r\nBcc: evil@x.org"})",
       "ERROR: subject 不能包含换行符或 NUL 字符"},
      {"line feed inside an address", R"({"to":"a@x.org\nRCPT TO:<evil@x.org>"})",
       "ERROR: to 不能包含换行符或 NUL 字符"},
      {"NUL in a cc name", R"({"to":"a@x.org","cc":"Eve\u0000 <e@x.org>"})", "ERROR: cc 不能包含换行符或 NUL 字符"},
  };
  // A line break in a subject or address would end the current line of a mail header or SMTP
  // command and begin another, so these inputs must be refused with an error that names the
  // argument.
  for (const auto& r : rows) EXPECT_EQ(Tool("send_email", r.args), r.want) << r.name;
}

// The desktop program and the server write the same database at once; the
// store's write-ahead log and busy time-out keep both going.
TEST_F(Tools, SharesTheStoreWithAnotherProcess) {
  // Both are atomic because the two threads share them: the main thread sets stop while the other
  // polls it, and the error count is written over there and read here.
  std::atomic<bool> stop{false};
  std::atomic<int> desktop_errors{0};
  std::thread desktop([&] {
    for (int i = 0; !stop.load(); ++i) {
      // Walks through Bob's 105 messages again and again: i = 0 gives UID 1, i = 104 gives 105 and
      // i = 105 gives 1 again. The server writes to one of Alice's messages, so the two compete
      // for the database and not for a row.
      const std::string id = "acc-b::INBOX::" + std::to_string(1 + i % 105);
      if (!store_->UpdateMessageMeta(id, "desktop " + std::to_string(i), std::nullopt, std::nullopt)) ++desktop_errors;
    }
  });
  for (int i = 0; i < 40; ++i) {
    const std::string args = R"({"message_id":"acc-a::INBOX::2","note":"server )" + std::to_string(i) + R"("})";
    ASSERT_EQ(Tool("set_email_note", args),
              "{\n  \"message_id\": \"acc-a::INBOX::2\",\n  \"note\": \"server " + std::to_string(i) + "\"\n}");
  }
  stop = true;
  // The join comes before the count is read and before this thread uses store_ again, so no
  // desktop write is still under way.
  desktop.join();
  EXPECT_EQ(desktop_errors.load(), 0);
  auto noted = store_->FetchMessageDetail("acc-a::INBOX::2");
  ASSERT_TRUE(noted.has_value() && noted->has_value());
  // The loop's last value of i is 39, so its note must be the one that stayed.
  EXPECT_EQ((*noted)->Note, "server 39");

  // Mail the other process stores is listed at once.
  auto fresh = Message(Folder("acc-a", "INBOX", "inbox"), 9, "Arrived meanwhile", kT0 + 86400);
  // Dated a day after kT0 and so newer than everything seeded, which puts it first when the limit
  // is 1.
  ASSERT_TRUE(store_->UpsertMessages({fresh}).has_value());
  EXPECT_EQ(IDs(Tool("list_messages", R"({"account_email":"acc-a","limit":1})")),
            std::vector<std::string>{"acc-a::INBOX::9"});
}

// Uses no fixture: the test neither opens nor seeds a store, so the program starts on a data
// directory without accounts.
TEST(ToolsEmptyStore, SendAndSyncNeedAnAccount) {
  DataDir data;
  McpProgram mcp(data.env());
  // The arguments lack a recipient too, yet the answer is about the account, so the account is
  // checked first.
  EXPECT_EQ(mcp.Tool("send_email", "{}"), "ERROR: 尚未配置任何邮箱账号");
  EXPECT_EQ(mcp.Tool("sync_accounts", R"({"account_email":"nobody"})"), "ERROR: 未找到匹配的邮箱账号: nobody");
  // With no accounts the list tools answer with an empty list, not an error.
  EXPECT_EQ(mcp.Tool("list_accounts"), "[]");
  EXPECT_EQ(mcp.Tool("list_messages"), "[]");
  EXPECT_EQ(mcp.Finish(), 0);
}

}  // namespace
}  // namespace corvane::mcp::testing
