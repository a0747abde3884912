/*
 * Tests how the mail store keeps accounts and folders in its SQLite file: round trips, sort order,
 * upserts, renames and cascading deletes. Each test writes through the store of its fixture and
 * reads back through the same store or through a RawFile, which runs plain SQL on the same
 * database file. The raw access plants values for the store to read and shows rows and columns as
 * they are stored. Rows are set up parent first, account, then folder, then message, because a
 * folder without its account breaks a foreign key.
 */
#include <gtest/gtest.h>

#include "support/store_fixture.h"

namespace corvane::store {
namespace {

using testing::Account;
using testing::Folder;
using testing::Message;
using testing::RawFile;

// Reduces a fetched list to its IDs in order, so that one comparison checks both content and
// sorting.
std::vector<std::string> IdsOf(const auto& list) {
  std::vector<std::string> ids;
  for (const auto& x : list) ids.push_back(x.ID);
  return ids;
}

using StoreTest = testing::StoreFixture;

// Covers a fully filled account, the list order and the replacing upsert. The names are chosen so
// that order by ID, order by name and order of insertion all differ.
TEST_F(StoreTest, AccountsRoundTripAndOrder) {
  auto full = Account("a-zed", "Zed");
  full.AuthMethod = models::auth_method::kOAuth2;
  full.OAuthProvider = "google";
  full.OAuthClientID = "client";
  full.RequiresIMAPID = true;
  full.Signature = "-- \nZed";
  full.Color = models::account_color::kTeal;
  full.IsEnabled = false;
  // 09:15:00.5 at an offset of 3600 seconds is 08:15:00 UTC; the half second is dropped when
  // stored.
  full.LastSyncDate = Time::FromCivil(2026, 3, 1, 9, 15, 0, 500000000, 3600);
  full.LastError = "timeout";
  ASSERT_TRUE(store->UpsertAccount(full));
  ASSERT_TRUE(store->UpsertAccount(Account("a-alpha", "Alpha", /*demo=*/true)));
  ASSERT_TRUE(store->UpsertAccount(Account("a-bob", "Bob")));
  ASSERT_TRUE(store->UpsertAccount(Account("a-alice", "alice")));

  auto accounts = store->FetchAccounts();
  ASSERT_TRUE(accounts);
  // Demo accounts come last although "Alpha" would sort first. The others go by name with case
  // counting: "Bob", "Zed", then "alice", since capitals precede small letters.
  EXPECT_EQ(IdsOf(*accounts), (std::vector<std::string>{"a-bob", "a-zed", "a-alice", "a-alpha"}));
  auto expected = full;
  expected.LastSyncDate = Time::FromUnixUTC(full.LastSyncDate->Unix());  // UTC, whole seconds
  EXPECT_EQ((*accounts)[1], expected);
  RawFile raw(store->DBPath());
  EXPECT_EQ(raw.Scalar("SELECT last_sync_date FROM accounts WHERE id = 'a-zed'"), "2026-03-01T08:15:00Z");

  // An upsert replaces the whole row, the synchronisation status included.
  auto renamed = Account("a-zed", "Zed 2");
  ASSERT_TRUE(store->UpsertAccount(renamed));
  accounts = store->FetchAccounts();
  ASSERT_TRUE(accounts);
  // Comparing the whole account shows that the signature, colour, OAuth fields, sync date and
  // error of the first version are gone. "Zed 2" still sorts second.
  EXPECT_EQ((*accounts)[1], renamed);
}

// Values that are empty, NULL or malformed must not make the fetch fail: an empty auth method
// reads as "password", and a sync date that cannot be parsed reads as no date.
TEST_F(StoreTest, AccountRowsWrittenByOthersReadWithFallbacks) {
  ASSERT_TRUE(store->UpsertAccount(Account("a1")));
  RawFile raw(store->DBPath());
  struct Case {
    const char* name;
    const char* set_sql;
    std::string auth;
    bool has_sync;
  };
  const Case cases[] = {
      {"empty auth method", "auth_method = ''", "password", false},
      {"empty sync date", "last_sync_date = ''", "password", false},
      {"null sync date", "last_sync_date = NULL, last_error = NULL", "password", false},
      {"unparsable sync date", "last_sync_date = 'yesterday'", "password", false},
      {"parsable sync date", "last_sync_date = '2026-01-02T03:04:05Z', auth_method = 'oauth2'", "oauth2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes the row afresh, so that no case inherits the columns changed by the one before it.
    ASSERT_TRUE(store->UpsertAccount(Account("a1")));
    raw.Exec(std::string("UPDATE accounts SET ") + c.set_sql);
    auto accounts = store->FetchAccounts();
    ASSERT_TRUE(accounts);
    ASSERT_EQ(accounts->size(), 1u);
    EXPECT_EQ((*accounts)[0].AuthMethod, c.auth);
    EXPECT_EQ((*accounts)[0].LastSyncDate.has_value(), c.has_sync);
  }
}

// A status update without a time replaces the error text but leaves the last sync time alone, so a
// failed sync does not erase when the last good one was. Updating an unknown account succeeds
// without effect on a1.
TEST_F(StoreTest, SyncStatusKeepsTimeWhenNoneIsGiven) {
  ASSERT_TRUE(store->UpsertAccount(Account("a1")));
  Time t = Time::FromUnixUTC(1767225600);
  ASSERT_TRUE(store->UpdateAccountSyncStatus("a1", t, ""));
  ASSERT_TRUE(store->UpdateAccountSyncStatus("a1", std::nullopt, "连接失败"));
  ASSERT_TRUE(store->UpdateAccountSyncStatus("nobody", t, "x"));
  auto accounts = store->FetchAccounts();
  ASSERT_TRUE(accounts);
  EXPECT_EQ((*accounts)[0].LastSyncDate, t);
  EXPECT_EQ((*accounts)[0].LastError, "连接失败");
}

// Deleting an account takes its folders, messages and attachments with it, while rules, templates,
// VIP contacts and settings stay.
TEST_F(StoreTest, DeletingAnAccountCascadesButKeepsSettings) {
  ASSERT_TRUE(store->UpsertAccount(Account("a1")));
  ASSERT_TRUE(store->UpsertAccount(Account("a2")));
  ASSERT_TRUE(store->UpsertAccount(Account("demo", "Demo", true)));
  auto inbox1 = Folder("a1", "INBOX");
  auto inbox2 = Folder("a2", "INBOX");
  auto demo_inbox = Folder("demo", "INBOX");
  ASSERT_TRUE(store->UpsertFolders({inbox1, inbox2, demo_inbox}));
  auto with_file = Message(inbox1, 1);
  with_file.Attachments.push_back({"", "", "a.txt", "text/plain", 0, "", false, "", "bytes"});
  ASSERT_TRUE(store->UpsertMessages({with_file, Message(inbox2, 1), Message(demo_inbox, 1)}));
  RawFile raw(store->DBPath());
  // The rule names both account a1 and its inbox, so its survival below shows that a rule is not
  // removed along with what it refers to.
  raw.Exec(
      "INSERT INTO rules (id, name, account_id, match_field, match_keyword, action, target_folder_id, created_at)"
      " VALUES ('r1', 'r', 'a1', 'from', 'x', 'move_to_folder', 'a1::INBOX', 1);"
      "INSERT INTO templates (id, name, category, subject, body, created_at, updated_at)"
      " VALUES ('t1', 't', 'c', 's', 'b', 1, 1);"
      "INSERT INTO vip_contacts (address) VALUES ('vip@example.org');"
      "INSERT INTO kv_settings (key, value) VALUES ('preferences', '{}');");

  ASSERT_TRUE(store->DeleteAccount("a1"));
  ASSERT_TRUE(store->DeleteAccount("a1"));  // unknown now: no error
  EXPECT_EQ(raw.Count("folders WHERE account_id = 'a1'"), 0);
  EXPECT_EQ(raw.Count("messages WHERE account_id = 'a1'"), 0);
  // The only attachment belonged to the message of a1, so the table must now be empty.
  EXPECT_EQ(raw.Count("attachments"), 0);
  // One message each is left for a2 and the demo account; removing the demo accounts then leaves
  // that of a2 alone.
  EXPECT_EQ(raw.Count("messages"), 2);

  ASSERT_TRUE(store->DeleteDemoAccounts());
  EXPECT_EQ(raw.Count("accounts"), 1);
  EXPECT_EQ(raw.Count("messages"), 1);
  EXPECT_EQ(raw.Count("folders"), 1);
  for (const char* table : {"rules", "templates", "vip_contacts", "kv_settings"}) {
    EXPECT_EQ(raw.Count(table), 1) << table;
  }
}

// Upserting a folder whose ID exists updates its display name and role, but keeps the stored IMAP
// name and the UID validity, which is set through its own call.
TEST_F(StoreTest, FolderUpsertKeepsServerNameAndUIDValidity) {
  ASSERT_TRUE(store->UpsertAccount(Account("a1")));
  auto f = Folder("a1", "Work", models::folder_role::kCustom);
  ASSERT_TRUE(store->UpsertFolders({f}));
  ASSERT_TRUE(store->SetFolderUIDValidity(f.ID, 4242));
  auto changed = f;
  changed.IMAPName = "Other";
  changed.DisplayName = "Work (renamed)";
  changed.Role = models::folder_role::kArchive;
  ASSERT_TRUE(store->UpsertFolders({changed}));
  auto folders = store->FetchFolders();
  ASSERT_TRUE(folders);
  ASSERT_EQ(folders->size(), 1u);
  EXPECT_EQ((*folders)[0].IMAPName, "Work");
  EXPECT_EQ((*folders)[0].DisplayName, "Work (renamed)");
  EXPECT_EQ((*folders)[0].Role, "archive");
  EXPECT_EQ(store->GetFolderUIDValidity(f.ID).value_or(0), 4242u);
}

TEST_F(StoreTest, FolderUpsertIsAllOrNothing) {
  ASSERT_TRUE(store->UpsertAccount(Account("a1")));
  // The first folder is valid and comes before the failing one, so an empty table afterwards
  // proves that it was rolled back rather than never tried.
  auto failed = store->UpsertFolders({Folder("a1", "INBOX"), Folder("ghost", "INBOX"), Folder("a1", "Sent")});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "FOREIGN KEY constraint failed");
  auto folders = store->FetchFolders();
  ASSERT_TRUE(folders);
  EXPECT_TRUE(folders->empty());
  // An empty list is a success, not an error.
  EXPECT_TRUE(store->UpsertFolders({}));
}

// Folders sort by the rank of their role across accounts, so the inbox of B precedes the sent
// folder of A. The counts are worked out from the stored messages.
TEST_F(StoreTest, FoldersComeByRoleRankWithLiveCounts) {
  ASSERT_TRUE(store->UpsertAccount(Account("A")));
  ASSERT_TRUE(store->UpsertAccount(Account("B")));
  auto a_sent = Folder("A", "Sent", "sent");
  auto b_inbox = Folder("B", "INBOX", "inbox");
  b_inbox.DisplayName = "Inbox";
  b_inbox.UnreadCount = 99;  // reported by a writer, never read back
  auto all = Folder("A", "All", "allMail");
  auto custom = Folder("A", "Custom", "custom");
  auto trash = Folder("A", "Trash", "trash");
  auto drafts = Folder("A", "Drafts", "drafts");
  auto archive = Folder("A", "Archive", "archive");
  auto junk = Folder("A", "Junk", "junk");
  // Inserted out of rank order, so the result cannot be right by insertion order alone.
  ASSERT_TRUE(store->UpsertFolders({custom, all, trash, a_sent, junk, archive, drafts, b_inbox}));
  auto read = Message(b_inbox, 2);
  read.IsRead = true;
  auto draft = Message(b_inbox, 0, b_inbox.ID + "::draft-0123abcd");
  ASSERT_TRUE(store->UpsertMessages({Message(b_inbox, 1), read, draft}));

  auto folders = store->FetchFolders();
  ASSERT_TRUE(folders);
  EXPECT_EQ(IdsOf(*folders), (std::vector<std::string>{b_inbox.ID, a_sent.ID, drafts.ID, archive.ID, junk.ID,
                                                       trash.ID, all.ID, custom.ID}));
  // Message 1 and the draft are unread and message 2 is read: 2 unread of 3, not the 99 that was
  // written.
  EXPECT_EQ((*folders)[0].UnreadCount, 2);
  EXPECT_EQ((*folders)[0].TotalCount, 3);
  EXPECT_EQ((*folders)[1].UnreadCount, 0);
  EXPECT_EQ((*folders)[1].TotalCount, 0);
}

// Covers the outcomes of a rename: a new display name only, a clash with another folder, a new
// server name and an unknown folder.
TEST_F(StoreTest, RenameFolder) {
  ASSERT_TRUE(store->UpsertAccount(Account("a1")));
  auto work = Folder("a1", "Work", "custom");
  auto taken = Folder("a1", "Taken", "custom");
  ASSERT_TRUE(store->UpsertFolders({work, taken}));
  ASSERT_TRUE(store->SetFolderUIDValidity(work.ID, 9));
  auto draft = Message(work, 0, work.ID + "::draft-00000001");
  ASSERT_TRUE(store->UpsertMessages({Message(work, 1), draft}));
  RawFile raw(store->DBPath());

  // The server name stays "Work", so the folder keeps its ID and only the display name changes.
  ASSERT_TRUE(store->RenameFolder(work.ID, "Work", "Work!"));
  EXPECT_EQ(raw.Scalar("SELECT display_name FROM folders WHERE id = 'a1::Work'"), "Work!");

  // "Taken" already belongs to another folder. The rename must fail and leave both messages and
  // the display name untouched.
  auto clash = store->RenameFolder(work.ID, "Taken", "Taken");
  ASSERT_FALSE(clash);
  EXPECT_EQ(raw.Count("messages WHERE folder_id = 'a1::Work'"), 2);
  EXPECT_EQ(raw.Scalar("SELECT display_name FROM folders WHERE id = 'a1::Work'"), "Work!");

  // A folder ID contains the server name, so this rename turns a1::Work into a1::Jobs; UID
  // validity, role and messages, the draft included, have to move to the new ID.
  ASSERT_TRUE(store->RenameFolder(work.ID, "Jobs", "Jobs"));
  EXPECT_EQ(raw.Count("folders WHERE id = 'a1::Work'"), 0);
  EXPECT_EQ(raw.Scalar("SELECT imap_name || '|' || uid_validity || '|' || role FROM folders WHERE id = 'a1::Jobs'"),
            "Jobs|9|custom");
  EXPECT_EQ(raw.Count("messages WHERE folder_id = 'a1::Jobs'"), 2);
  // Messages keep the ID they were given under the old name, so a message ID cannot be relied on
  // to name its present folder.
  EXPECT_EQ(raw.Count("messages WHERE id = 'a1::Work::1' AND uid = 1"), 1);

  auto missing = store->RenameFolder("a1::Nope", "X", "X");
  ASSERT_FALSE(missing);
}

// Both the local draft with UID 0 and the message with an attachment go with the folder; the inbox
// and its message stay.
TEST_F(StoreTest, DeleteFolderRemovesEveryMessageInIt) {
  ASSERT_TRUE(store->UpsertAccount(Account("a1")));
  auto drafts = Folder("a1", "Drafts", "drafts");
  auto inbox = Folder("a1", "INBOX");
  ASSERT_TRUE(store->UpsertFolders({drafts, inbox}));
  auto with_file = Message(drafts, 3);
  with_file.Attachments.push_back({"", "", "a.txt", "text/plain", 0, "", false, "", "bytes"});
  ASSERT_TRUE(
      store->UpsertMessages({Message(drafts, 0, drafts.ID + "::draft-abcdef01"), with_file, Message(inbox, 1)}));
  ASSERT_TRUE(store->DeleteFolder(drafts.ID));
  // Deleting a folder that is already gone succeeds, so the call can be repeated.
  ASSERT_TRUE(store->DeleteFolder(drafts.ID));
  RawFile raw(store->DBPath());
  EXPECT_EQ(raw.Count("messages"), 1);
  EXPECT_EQ(raw.Count("attachments"), 0);
  EXPECT_EQ(raw.Count("folders"), 1);
}

}  // namespace
}  // namespace corvane::store
