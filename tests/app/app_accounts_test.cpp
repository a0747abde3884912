// Account, folder, trash and mark-all operations over App's real store,
// vault and engine, against Dovecot; what reached the server is read back
// with doveadm and a client of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app_dovecot.h"
#include "re2/re2.h"
#include "support/temp_dir.h"

namespace corvane::app::testing {
namespace {

namespace fs = std::filesystem;
namespace role = models::folder_role;

// The user's mailboxes as Dovecot lists them, one a line.
std::string ServerMailboxes(corvane::testing::Dovecot& dc, const std::string& user) {
  std::string out;
  EXPECT_EQ(dc.Doveadm("mailbox list -u '" + user + "'", &out), 0) << out;
  // The leading line break gives the first name one on each side too, so HasMailbox can look for a
  // whole line: "\nINBOX\n" is found even when INBOX heads the list.
  return "\n" + out;
}
// Matches the complete line, not a part of it: a mailbox "项目 Q3 old" does not count as "项目 Q3".
// The search is case-sensitive.
bool HasMailbox(corvane::testing::Dovecot& dc, const std::string& user, const std::string& name) {
  return ServerMailboxes(dc, user).find("\n" + name + "\n") != std::string::npos;
}

// Every byte of the database and its write-ahead log.
std::string DatabaseBytes(const std::string& dir) {
  std::string all;
  // Committed pages can still sit in the log and not yet in the main file, so a search of
  // corvane.db alone could miss something just written.
  for (const char* name : {"corvane.db", "corvane.db-wal"}) {
    const fs::path p = fs::path(dir) / name;
    // A missing file adds nothing: SQLite normally removes the log when the last connection
    // closes.
    if (fs::exists(p)) all += corvane::testing::ReadFile(p);
  }
  return all;
}

// Gives the tests views of App's data that do not pass through App: seen is a second store on the
// same database file, TestVault a vault on the same directory. Expectations thus check what App
// stored and not only what it answered. Accounts and StoreLocalCopy go through seen, so
// StoreAccount or OpenSeen has to run before them.
class AccountOpsTest : public AppDovecotTest {
 protected:
  // The test's view of the database, for operations that start without a
  // stored account.
  void OpenSeen() {
    auto s = store::MailStore::Open(tmp.str());
    ASSERT_TRUE(s) << s.error().Text();
    seen = std::move(*s);
  }
  std::vector<models::MailAccount> Accounts() {
    auto list = seen->FetchAccounts();
    // EXPECT, because gtest's fatal assertions return without a value and so do not compile here.
    // A failed read is recorded as a failure and gives an empty list.
    EXPECT_TRUE(list) << list.error().Text();
    return list ? *list : std::vector<models::MailAccount>{};
  }
  // Opens the vault anew at each call, so a check after a second save does not rest on an object
  // made before it.
  std::unique_ptr<security::Vault> TestVault() {
    auto v = security::NewVault(tmp.str());
    EXPECT_TRUE(v) << v.error().Text();
    return v ? std::move(*v) : nullptr;
  }
  // A message of the account (as stored under folder) that only lives
  // here, unread: a sent copy or draft.
  std::string StoreLocalCopy(const std::string& folder, const models::FolderRole& r, const char* uuid) {
    models::MailMessage m;
    // The id is built from the folder's id and the caller's uuid, so two copies in one folder need
    // different uuids. UID is not set, as no server message stands behind the row.
    m.ID = models::ids::LocalCopyID(FolderID(folder), uuid);
    m.AccountID = "acc";
    m.FolderID = FolderID(folder);
    m.FolderRole = r;
    m.Subject = std::string("local ") + uuid;
    EXPECT_TRUE(seen->UpsertMessages({m}));
    return m.ID;
  }
};

TEST_F(AccountOpsTest, SaveAccountStoresTheSecretInTheVaultAndEndsTheDemo) {
  const std::string secret = "vault-only-7Qx9";
  const std::string user = dc.NewUser(secret, "save");
  StartApp();
  OpenSeen();
  // Begins from no accounts, so that the four counted after two loads are the demo's own and the
  // second load added none.
  ASSERT_TRUE(app->ExitDemoWorkspace());  // the first start showed it
  ASSERT_TRUE(Accounts().empty());
  ASSERT_TRUE(app->LoadDemoWorkspace());
  ASSERT_TRUE(app->LoadDemoWorkspace()) << "a second load does nothing";
  ASSERT_EQ(Accounts().size(), 4u);

  models::SaveAccountRequest request;
  // The empty id makes SaveAccount choose one; the pattern below accepts a version 4 UUID in lower
  // case. The empty display name set next comes back as the user name.
  request.Account = services::testing::PlainAccount("", user, proxy.port());
  request.Account.DisplayName = "";
  request.Account.IsEnabled = false;  // whatever the page sends
  request.Account.IsDemo = true;
  request.Password = secret;
  auto saved = app->SaveAccount(request);
  ASSERT_TRUE(saved) << saved.error().Text();
  EXPECT_TRUE(RE2::FullMatch(saved->ID, "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))
      << saved->ID;
  EXPECT_EQ(saved->DisplayName, user);
  EXPECT_TRUE(saved->IsEnabled);
  EXPECT_FALSE(saved->IsDemo);

  auto accounts = Accounts();
  ASSERT_EQ(accounts.size(), 1u) << "the demo accounts are gone, the saved one stays";
  EXPECT_EQ(accounts[0].ID, saved->ID);
  EXPECT_TRUE(accounts[0].IsEnabled);
  store::MessageQuery all;
  // A limit well above what the test stores, so that an empty answer means an empty store and not
  // a short page.
  all.Limit = 1000;
  auto mail = seen->QueryMessages(all);
  ASSERT_TRUE(mail);
  EXPECT_TRUE(mail->empty()) << "the demo mail went with its accounts";

  auto vault = TestVault();
  ASSERT_TRUE(vault);
  EXPECT_EQ(vault->GetPassword(saved->ID), secret);
  // The search works because the secret is a long, unusual text; one as short as "pw" could turn
  // up in the database by chance.
  EXPECT_EQ(DatabaseBytes(tmp.str()).find(secret), std::string::npos) << "no secret in the database";

  // Saved again under its id: the same account, changed.
  request.Account = *saved;
  request.Account.DisplayName = "Work";
  request.Password.clear();  // keeps the stored password
  // This request carries the id from the first save, so the account count must stay at one, with
  // only the name changed.
  auto again = app->SaveAccount(request);
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_EQ(again->ID, saved->ID);
  accounts = Accounts();
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0].DisplayName, "Work");
  EXPECT_EQ(TestVault()->GetPassword(saved->ID), secret);
}

// When one request carries both a token bundle and a password, the tokens are kept and the
// password is dropped, not stored beside them.
TEST_F(AccountOpsTest, AnOAuthAccountKeepsItsTokensNotThePassword) {
  StartApp();
  OpenSeen();
  models::SaveAccountRequest request;
  request.Account = services::testing::PlainAccount("oa", "someone@example.com", proxy.port());
  request.Account.AuthMethod = models::auth_method::kOAuth2;
  request.Account.IsEnabled = false;  // no background work needed for what is checked here
  request.Password = "not-this-one-5Kp";
  models::OAuthTokenBundle bundle;
  bundle.AccessToken = "access-Tk3a";
  bundle.RefreshToken = "refresh-Tk3r";
  bundle.ExpiresAt = Time::FromUnix(1900000000);
  request.OAuthBundle = bundle;
  ASSERT_TRUE(app->SaveAccount(request));

  auto vault = TestVault();
  ASSERT_TRUE(vault);
  auto tokens = vault->GetOAuthTokens("oa");
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->AccessToken, "access-Tk3a");
  EXPECT_EQ(tokens->RefreshToken, "refresh-Tk3r");
  EXPECT_FALSE(vault->GetPassword("oa"));
  const std::string bytes = DatabaseBytes(tmp.str());
  // The dropped password is searched for as well: not being in the vault does not prove that it
  // was not written to the database.
  for (const char* s : {"access-Tk3a", "refresh-Tk3r", "not-this-one-5Kp"}) {
    EXPECT_EQ(bytes.find(s), std::string::npos) << s;
  }

  // Without a bundle an "oauth2" account stores the password it was given.
  request.Account.ID = "oa2";
  // The request still holds the password set above, so the missing bundle is what now decides that
  // it is stored. The new id keeps the first account's tokens out of the result.
  request.OAuthBundle.reset();
  ASSERT_TRUE(app->SaveAccount(request));
  EXPECT_EQ(TestVault()->GetPassword("oa2"), "not-this-one-5Kp");
}

// The rows run in order on one stored account, each starting from what the one before left. In the
// second, " \t " trims to nothing and the colour is empty, so "Work" and "violet" remain from the
// first row. The signature has no such rule: an empty one is stored as given.
TEST_F(AccountOpsTest, UpdateAccountMetaKeepsBlankFields) {
  StoreAccount(/*enabled=*/false);
  account.Signature = "old sig";
  account.Color = "blue";
  // StoreAccount has already written the row without these two fields, so it is stored again,
  // before App starts.
  ASSERT_TRUE(seen->UpsertAccount(account));
  StartApp();
  struct Row {
    const char* name;
    const char* display_name;
    const char* color;
    const char* signature;
    const char* want_name;
    const char* want_color;
    const char* want_signature;
  } rows[] = {
      {"all given, the name trimmed", "  Work  ", "violet", "— W", "Work", "violet", "— W"},
      {"blank name and empty colour keep theirs", " \t ", "", "new sig", "Work", "violet", "new sig"},
      {"an empty signature clears it", "", "", "", "Work", "violet", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(app->UpdateAccountMeta("acc", r.display_name, r.color, r.signature));
    auto accounts = seen->FetchAccounts();
    ASSERT_TRUE(accounts);
    ASSERT_EQ(accounts->size(), 1u);
    EXPECT_EQ((*accounts)[0].DisplayName, r.want_name);
    EXPECT_EQ((*accounts)[0].Color, r.want_color);
    EXPECT_EQ((*accounts)[0].Signature, r.want_signature);
    EXPECT_EQ((*accounts)[0].IMAPHost, account.IMAPHost) << "the rest stays";
  }
}

TEST_F(AccountOpsTest, DeleteAccountTakesItsMailAndSecrets) {
  // The account is disabled and its port is the relay's, while box talks to Dovecot directly. The
  // zero connections expected at the end therefore speak for App alone.
  StoreAccount(/*enabled=*/false);
  box.Deliver("INBOX", TestMessage("k1"));
  Mirror();
  StartApp();
  // Drops the calls made while App started; the comparison below is with the whole list and allows
  // exactly one update.
  ports.tray->log.Clear();
  ASSERT_TRUE(app->DeleteAccount("acc"));
  EXPECT_TRUE(Accounts().empty());
  auto folders = seen->FetchFolders();
  ASSERT_TRUE(folders);
  EXPECT_TRUE(folders->empty());
  EXPECT_FALSE(TestVault()->GetPassword("acc"));
  EXPECT_EQ(ports.tray->log.Calls(), std::vector<std::string>{"UpdateUnread(0)"});
  EXPECT_TRUE(OnServer("INBOX", "k1")) << "nothing changes on the server";
  EXPECT_EQ(proxy.Connections(), 0);
}

TEST_F(AccountOpsTest, TheConnectionTestSignsInAndStoresNothing) {
  StartApp();
  OpenSeen();
  const models::MailAccount candidate = services::testing::PlainAccount("new", box.user(), proxy.port());
  EXPECT_TRUE(app->TestAccountConnection(candidate, "pw", ""));
  auto refused = app->TestAccountConnection(candidate, "wrong", "");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().Text().empty());
  // One connection for each attempt: the refused password is not tried a second time.
  EXPECT_EQ(proxy.Connections(), 2);
  // Looks for the candidate's id instead of an empty list, since the first start without an
  // account brings in the demo accounts.
  for (const auto& a : Accounts()) EXPECT_NE(a.ID, "new");
  EXPECT_FALSE(TestVault()->GetPassword("new"));
}

TEST_F(AccountOpsTest, FolderChangesReachTheServerAndTheStore) {
  StoreAccount(/*enabled=*/false);
  Mirror();
  StartApp();

  // The outer spaces must be trimmed and the inner one kept. The Chinese characters check that the
  // name survives the encoding IMAP uses for mailbox names.
  auto made = app->CreateFolder("acc", " 项目 Q3 ");
  ASSERT_TRUE(made) << made.error().Text();
  EXPECT_EQ(made->DisplayName, "项目 Q3");
  EXPECT_EQ(made->Role, role::kCustom);
  // Checked without polling: the server has made the change by the time the call returns, and the
  // same holds for the rename and the delete below.
  EXPECT_TRUE(HasMailbox(dc, box.user(), "项目 Q3")) << ServerMailboxes(dc, box.user());

  ASSERT_TRUE(app->RenameFolder("acc", made->ID, "项目 Q4"));
  EXPECT_TRUE(HasMailbox(dc, box.user(), "项目 Q4")) << ServerMailboxes(dc, box.user());
  EXPECT_FALSE(HasMailbox(dc, box.user(), "项目 Q3"));
  auto folders = seen->FetchFolders();
  ASSERT_TRUE(folders);
  // A rename gives the folder a new id, so it has to be looked up by name before it can be
  // deleted; made->ID no longer leads to it.
  std::string renamed_id;
  for (const auto& f : *folders) {
    if (f.DisplayName == "项目 Q4") renamed_id = f.ID;
    EXPECT_NE(f.ID, made->ID) << "the old id is gone";
  }
  ASSERT_FALSE(renamed_id.empty());

  ports.tray->log.Clear();
  ASSERT_TRUE(app->DeleteFolder("acc", renamed_id));
  EXPECT_FALSE(HasMailbox(dc, box.user(), "项目 Q4")) << ServerMailboxes(dc, box.user());
  folders = seen->FetchFolders();
  ASSERT_TRUE(folders);
  for (const auto& f : *folders) EXPECT_NE(f.ID, renamed_id);
  EXPECT_TRUE(ports.tray->log.Contains("UpdateUnread(0)"));

  // The server's refusal comes back unchanged and changes nothing here.
  auto twice = app->CreateFolder("acc", "INBOX");
  EXPECT_FALSE(twice);
  auto blank = app->CreateFolder("acc", "  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Text(), "folder name cannot be empty");
}

TEST_F(AccountOpsTest, EmptyTrashRemovesTrashAndJunkHereAndThere) {
  StoreAccount(/*enabled=*/true);  // the servers of enabled accounts are emptied
  box.Deliver("Trash", TestMessage("t1"));
  box.Deliver("Trash", TestMessage("t2"));
  box.Deliver("Junk", TestMessage("j1"));
  box.Deliver("INBOX", TestMessage("i1"));
  Mirror();
  StartApp();
  auto removed = app->EmptyTrash("");
  ASSERT_TRUE(removed) << removed.error().Text();
  // Two messages from Trash and one from Junk; the one in INBOX is not counted.
  EXPECT_EQ(*removed, 3);
  store::MessageQuery all;
  all.Limit = 1000;
  auto left = seen->QueryMessages(all);
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].FolderRole, role::kInbox);
  // The call answers before the server's copies are sure to be gone, so the mailboxes are polled.
  EXPECT_TRUE(Eventually([&] { return box.Find("Trash", "t1").empty() && box.Find("Trash", "t2").empty() &&
                                      box.Find("Junk", "j1").empty(); }))
      << engine_log->All();
  EXPECT_TRUE(OnServer("INBOX", "i1"));

  auto again = app->EmptyTrash("acc");
  ASSERT_TRUE(again);
  // The messages have left the store, so a second call finds nothing to count.
  EXPECT_EQ(*again, 0);
}

TEST_F(AccountOpsTest, MarkAllReadMarksTheServersCopies) {
  // Unlike emptying the trash, marking as read reaches the server for a disabled account too.
  StoreAccount(/*enabled=*/false);
  box.Deliver("INBOX", TestMessage("m1"));
  box.Deliver("INBOX", TestMessage("m2"));
  box.Deliver("Archive", TestMessage("m3"));
  Mirror();
  StoreLocalCopy("INBOX", role::kInbox, "00000001");
  StartApp();
  auto marked = app->MarkAllRead("unifiedInbox", "", "");
  ASSERT_TRUE(marked) << marked.error().Text();
  // m1, m2 and the local copy make three; m3 lies in Archive, which the unified inbox does not
  // show.
  EXPECT_EQ(*marked, 3) << "the local copy counts too";
  // The server's flags are keyed by UID, so the stored rows supply the UIDs to look up.
  const auto m1 = Stored("INBOX", "m1"), m2 = Stored("INBOX", "m2");
  EXPECT_TRUE(m1.IsRead);
  EXPECT_FALSE(Stored("Archive", "m3").IsRead) << "outside the view";
  EXPECT_TRUE(Eventually([&] {
    auto flags = box.Flags("INBOX");
    return flags[m1.UID].IsRead && flags[m2.UID].IsRead;
  })) << engine_log->All();
  auto archive = box.Flags("Archive");
  // With m3 alone in the mailbox, the first entry is the one to check.
  ASSERT_EQ(archive.size(), 1u);
  EXPECT_FALSE(archive.begin()->second.IsRead);
}

TEST_F(AccountOpsTest, MarkAllReadOfLocalCopiesOnlySendsNothing) {
  StoreAccount(/*enabled=*/false);
  Mirror();
  StoreLocalCopy("Sent", role::kSent, "00000002");
  StoreLocalCopy("Drafts", role::kDrafts, "00000003");
  StartApp();
  auto marked = app->MarkAllRead("all", "acc", "");
  ASSERT_TRUE(marked) << marked.error().Text();
  EXPECT_EQ(*marked, 2);
  // Must come before the count: a task still running could open a connection after a count of zero
  // had been read.
  app->Shutdown();  // App's tasks run to their end
  EXPECT_EQ(proxy.Connections(), 0);
}

// Each row: what the page sends, and the answer: "ok" or "error: <text>".
TEST_F(AccountOpsTest, UnknownIdsGetTheirTexts) {
  StoreAccount(/*enabled=*/false);
  Mirror();
  StartApp();
  auto status = [](const Status& st) { return st ? std::string("ok") : "error: " + st.error().Text(); };
  // A real folder of "acc". Paired with "nobody" below, it shows that a folder is looked up
  // together with its account and not by its id alone.
  const std::string inbox = FolderID("INBOX");
  struct Case {
    const char* name;
    std::function<std::string()> call;
    std::string want;
  } cases[] = {
      {"meta of an unknown account", [&] { return status(app->UpdateAccountMeta("nobody", "n", "", "")); },
       "error: 未找到账号"},
      {"folder in an unknown account",
       [&] {
         auto r = app->CreateFolder("nobody", "x");
         return r ? std::string("ok") : "error: " + r.error().Text();
       },
       "error: account not found"},
      {"rename of an unknown folder", [&] { return status(app->RenameFolder("acc", "acc::Nowhere", "y")); },
       "error: folder not found"},
      {"rename in an unknown account", [&] { return status(app->RenameFolder("nobody", inbox, "y")); },
       "error: folder not found"},
      {"delete of an unknown folder", [&] { return status(app->DeleteFolder("acc", "acc::Nowhere")); },
       "error: folder not found"},
      {"delete in an unknown account", [&] { return status(app->DeleteFolder("nobody", inbox)); },
       "error: folder not found"},
      {"delete of an unknown account", [&] { return status(app->DeleteAccount("nobody")); }, "ok"},
  };
  // The expected texts are compared in full, including their language. Deleting an unknown account
  // is the one case that succeeds, having nothing to remove.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.want);
  }
  // The calls that named a real account or a real folder must have left both in place.
  EXPECT_EQ(Accounts().size(), 1u);
  EXPECT_TRUE(HasMailbox(dc, box.user(), "INBOX"));
  EXPECT_EQ(proxy.Connections(), 0) << "no lookup failure reaches the server";
}

}  // namespace
}  // namespace corvane::app::testing
