// The demo workspace seeded into a real database file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "store/demo_workspace.h"
#include "store/mail_store.h"
#include "support/store_fixture.h"

namespace corvane::store {
namespace {

using testing::RawFile;

// Fixture with two views of the seeded data: account ids through the store, and a text image of
// the tables through a second connection.
class DemoWorkspace : public testing::StoreFixture {
 protected:
  // Keeps the order FetchAccounts gives. A failed fetch is recorded as a test failure and yields
  // an empty list; ASSERT can't be used here because it needs a function returning void.
  std::vector<std::string> AccountIds() {
    auto accounts = store->FetchAccounts();
    EXPECT_TRUE(accounts.has_value());
    std::vector<std::string> ids;
    if (accounts) {
      for (const auto& a : *accounts) ids.push_back(a.ID);
    }
    return ids;
  }

  // The rows of the workspace with the values a new seeding would change.
  std::string Snapshot() {
    RawFile raw(store->DBPath());
    std::string out;
    // Each statement folds one table into a single string, with an inner ORDER BY so that row
    // order can't make two snapshots differ. Folders contribute only their ids, so for them just
    // added or lost rows show.
    for (const char* sql : {
             "SELECT group_concat(id || '@' || last_sync_date, '|') FROM (SELECT * FROM accounts ORDER BY id)",
             "SELECT group_concat(id, '|') FROM (SELECT id FROM folders ORDER BY id)",
             "SELECT group_concat(id || '@' || date_unix, '|') FROM (SELECT * FROM messages ORDER BY id)",
             "SELECT group_concat(id || '@' || size, '|') FROM (SELECT * FROM attachments ORDER BY id)",
             "SELECT group_concat(id || '@' || updated_at, '|') FROM (SELECT * FROM templates ORDER BY id)",
         }) {
      out += raw.Scalar(sql) + "\n";
    }
    return out;
  }
};

TEST_F(DemoWorkspace, SeedsFourAccountsTwentyFoldersSevenMessages) {
  // Taken before seeding, so the check below demands sync dates no later than the start of the
  // call.
  const int64_t before = Time::Now().Unix();
  ASSERT_TRUE(SeedDemoWorkspace(*store).has_value());
  auto accounts = store->FetchAccounts();
  ASSERT_TRUE(accounts.has_value());
  ASSERT_EQ(accounts->size(), 4u);
  for (const auto& a : *accounts) {
    EXPECT_TRUE(a.IsDemo) << a.ID;
    EXPECT_TRUE(a.IsEnabled) << a.ID;
    EXPECT_EQ(a.AuthMethod, "password") << a.ID;
    // Must be fatal, as the next line dereferences the optional.
    ASSERT_TRUE(a.LastSyncDate.has_value()) << a.ID;
    EXPECT_LE(a.LastSyncDate->Unix(), before) << a.ID;
  }
  // Accounts come back by ascending display name; the strict comparison also rules out equal
  // names.
  for (size_t i = 1; i < accounts->size(); ++i) {
    EXPECT_LT((*accounts)[i - 1].DisplayName, (*accounts)[i].DisplayName);
  }
  // Looked up by id, since the position depends on the display names.
  auto icloud = std::find_if(accounts->begin(), accounts->end(), [](const auto& a) { return a.ID == "demo-icloud"; });
  ASSERT_NE(icloud, accounts->end());
  EXPECT_EQ(icloud->SMTPPort, 587);
  EXPECT_EQ(icloud->SMTPSecurity, "startTLS");
  EXPECT_EQ(icloud->Color, "teal");
  auto netease = std::find_if(accounts->begin(), accounts->end(), [](const auto& a) { return a.ID == "demo-163"; });
  ASSERT_NE(netease, accounts->end());
  EXPECT_TRUE(netease->RequiresIMAPID);
  EXPECT_EQ(netease->DisplayName, "网易 163 主号");

  auto folders = store->FetchFolders();
  ASSERT_TRUE(folders.has_value());
  EXPECT_EQ(folders->size(), 20u);

  MessageQuery inbox163;
  inbox163.FolderID = "demo-163::INBOX";
  auto mails = store->QueryMessages(inbox163);
  ASSERT_TRUE(mails.has_value());
  ASSERT_EQ(mails->size(), 2u);
  // Newest first: 2002 is 6 minutes old, the inbox's other message 2001 is 140.
  EXPECT_EQ((*mails)[0].ID, "demo-163::INBOX::2002");
  // The four unread messages are 2002, 1001, 3001 and 2001, all in an INBOX.
  EXPECT_EQ(store->TotalInboxUnread(), 4);
  EXPECT_EQ(store->Counts().messages, 7);
  EXPECT_EQ(store->Counts().attachments, 2);
  EXPECT_EQ(store->FetchTemplates()->size(), 6u);
}

TEST_F(DemoWorkspace, MessagesReadBackAsWritten) {
  ASSERT_TRUE(SeedDemoWorkspace(*store).has_value());
  auto plan = store->FetchMessageDetail("demo-aliyun::INBOX::1001");
  // The outer value says the read worked, the inner one that the message exists; the double
  // dereference below needs both.
  ASSERT_TRUE(plan.has_value() && plan->has_value());
  const models::MailMessage& m = **plan;
  EXPECT_EQ(m.Label, "今日必看");
  EXPECT_EQ(m.Note, "16:00 12F 猎户座评审会");
  ASSERT_TRUE(m.Cc.has_value());
  EXPECT_EQ(m.Cc->size(), 1u);
  ASSERT_TRUE(m.To.has_value());
  ASSERT_EQ(m.To->size(), 1u);
  EXPECT_EQ((*m.To)[0].Address, "zhixia.lin@xingcha-tech.cn");
  EXPECT_TRUE(m.IsStarred);
  EXPECT_EQ(m.Size, 8420);
  ASSERT_EQ(m.Attachments.size(), 1u);
  EXPECT_EQ(m.Attachments[0].ID, "att-demo-1");
  EXPECT_EQ(m.Attachments[0].Filename, "Q4_客户端发布排期.txt");
  EXPECT_EQ(m.Attachments[0].Size, 140);
  // The recorded size has to agree with the number of bytes actually stored.
  EXPECT_EQ(m.Attachments[0].RawData.size(), 140u);
  // Reads the second attachment by its own id, without going through its message.
  auto invoice = store->FetchAttachmentBytes("att-demo-2");
  ASSERT_TRUE(invoice.has_value());
  EXPECT_EQ(invoice->RawData.size(), 94u);
  EXPECT_EQ(invoice->MIMEType, "application/pdf");

  struct Row {
    const char* id;
    bool read;
    int64_t minutes_old;
  } rows[] = {
      {"demo-163::INBOX::2002", false, 6},   {"demo-aliyun::INBOX::1001", false, 18},
      {"demo-qq::INBOX::3001", false, 55},   {"demo-163::INBOX::2001", false, 140},
      {"demo-icloud::INBOX::4001", true, 240}, {"demo-aliyun::INBOX::1000", true, 22 * 60},
      {"demo-qq::INBOX::3000", true, 28 * 60},
  };
  auto all = store->QueryMessages({});
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), std::size(rows));
  // Ages are measured from the newest message rather than the clock, so time passing between
  // seeding and checking doesn't matter. That message is itself 6 minutes old, hence the
  // subtraction below: for 1001 the gap is (18 - 6) * 60 = 720 seconds.
  const int64_t newest = (*all)[0].Date.Unix();
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& got = (*all)[i];
    EXPECT_EQ(got.ID, rows[i].id);
    EXPECT_EQ(got.IsRead, rows[i].read) << got.ID;
    EXPECT_EQ(newest - got.Date.Unix(), (rows[i].minutes_old - 6) * 60) << got.ID;
    EXPECT_TRUE(got.IsBodyLoaded) << got.ID;
    EXPECT_FALSE(got.Snippet.empty()) << got.ID;
  }
  // Rows 5 and 1 are the two demo-aliyun messages, 1000 and 1001.
  EXPECT_EQ((*all)[5].Subject, "Re: " + (*all)[1].Subject);
}

TEST_F(DemoWorkspace, SecondSeedChangesNothing) {
  ASSERT_TRUE(SeedDemoWorkspace(*store).has_value());
  // Age everything, so that a rewrite within the same second would show.
  RawFile raw(store->DBPath());
  raw.Exec(
      "UPDATE accounts SET last_sync_date = '2020-01-01T00:00:00Z'; UPDATE messages SET date_unix = date_unix - 999; "
      "UPDATE templates SET updated_at = 1");
  // Taken after the ageing, so a second seeding that wrote current times would differ from it in
  // accounts, messages or templates.
  const std::string first = Snapshot();
  ASSERT_TRUE(SeedDemoWorkspace(*store).has_value());
  EXPECT_EQ(Snapshot(), first);
}

TEST_F(DemoWorkspace, SeedsBesideARealAccountAndLeavesAgain) {
  ASSERT_TRUE(store->UpsertAccount(testing::Account("real", "Work")).has_value());
  ASSERT_TRUE(SeedDemoWorkspace(*store).has_value());
  auto ids = AccountIds();
  // The four demo accounts and the real one.
  ASSERT_EQ(ids.size(), 5u);
  EXPECT_EQ(ids[0], "real");

  ASSERT_TRUE(store->DeleteDemoAccounts().has_value());
  EXPECT_EQ(AccountIds(), std::vector<std::string>{"real"});
  RawFile raw(store->DBPath());
  // The real account was given no folders or mail, so these tables must end up empty. Templates
  // belong to no account and stay.
  EXPECT_EQ(raw.Count("folders"), 0);
  EXPECT_EQ(raw.Count("messages"), 0);
  EXPECT_EQ(raw.Count("attachments"), 0);
  EXPECT_EQ(raw.Count("templates"), 6);
}

// A failure of the account, folder or message step takes back what the call
// wrote; one of the template step leaves the workspace in place.
TEST_F(DemoWorkspace, AFailedSeedLeavesNoHalfWorkspace) {
  struct Case {
    const char* name;
    const char* table;
    // An empty prefix matches any text, so the templates case checks only for the trigger's own
    // message.
    const char* want_prefix;
    // The rows expected to remain right after the failed call.
    size_t accounts, folders, messages;
  } cases[] = {
      {"accounts", "accounts", "disk full", 0, 0, 0},
      {"folders", "folders", "disk full", 0, 0, 0},
      {"messages", "messages", "seed demo messages: ", 0, 0, 0},
      {"templates", "templates", "", 4, 20, 7},
  };
  RawFile raw(store->DBPath());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The trigger is stored in the database file, so it also fires for inserts on the store's own
    // connection. It aborts the first insert into the table, and its text becomes the database's
    // error message.
    raw.Exec(std::string("CREATE TRIGGER fail_step BEFORE INSERT ON ") + c.table +
             " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    auto seeded = SeedDemoWorkspace(*store);
    ASSERT_FALSE(seeded.has_value());
    const std::string text = seeded.error().Text();
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test.
    EXPECT_EQ(text.rfind(c.want_prefix, 0), 0u) << text;
    // A prefix added on the way, as in the messages case, must not swallow the database's own
    // text.
    EXPECT_NE(text.find("disk full"), std::string::npos) << text;
    EXPECT_EQ(AccountIds().size(), c.accounts);
    EXPECT_EQ(raw.Count("folders"), static_cast<int64_t>(c.folders));
    EXPECT_EQ(raw.Count("messages"), static_cast<int64_t>(c.messages));

    // Once the fault is gone, the next call makes the workspace whole.
    raw.Exec("DROP TRIGGER fail_step");
    // The templates case arrives here with a full workspace; removing it makes the repeat seeding
    // start without accounts in every case.
    ASSERT_TRUE(store->DeleteDemoAccounts().has_value());
    ASSERT_TRUE(SeedDemoWorkspace(*store).has_value());
    EXPECT_EQ(AccountIds().size(), 4u);
    EXPECT_EQ(raw.Count("messages"), 7);
    EXPECT_EQ(raw.Count("templates"), 6);
    // Deleting the accounts leaves the six templates, so they are cleared separately; otherwise
    // the templates case would not start from an empty table.
    ASSERT_TRUE(store->DeleteDemoAccounts().has_value());
    raw.Exec("DELETE FROM templates");
  }
}

}  // namespace
}  // namespace corvane::store
