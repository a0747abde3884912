/*
 * Runs a mail store against real files in temporary directories, from opening and upgrading
 * through checkpoints, compaction and backup to closing. The tests change data through the store's
 * own methods and then look from outside: through a second RawFile connection, at the size of the
 * "-wal" file beside the database, or at the bytes on disk. Where opening has to fail, they call
 * MailStore::Open directly and examine the error it returns. No state passes between tests, since
 * each makes its own TempDir, declared ahead of the store so that the store is destroyed first.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "store/errors.h"
#include "support/store_fixture.h"

namespace corvane::store {
namespace {

namespace fs = std::filesystem;
using corvane::testing::ReadFile;
using corvane::testing::TempDir;
using corvane::testing::WriteFile;
using testing::Account;
using testing::Folder;
using testing::OpenStore;
using testing::RawFile;

TEST(Open, CreatesDirectoryAndFileInWALMode) {
  TempDir tmp;
  std::string dir = (tmp / "a" / "b").string();
  auto store = OpenStore(dir);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->DBPath(), dir + "/corvane.db");
  // Masking with perms::all leaves the nine read, write and execute bits, so this demands exactly
  // 0700: one group or other bit on the mail directory fails the test.
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  ASSERT_TRUE(store->UpsertAccount(Account("a1")));
  RawFile raw(store->DBPath());
  // The WAL setting is kept in the database file itself, which is why a separate connection can
  // report it.
  EXPECT_EQ(raw.Scalar("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(raw.Count("accounts"), 1);
}

// The hand-made file has accounts and folders but no messages table and no UID validity column, so
// opening it must add what is absent without rebuilding what is there.
TEST(Open, OlderSchemaGainsUIDValidityAndKeepsData) {
  TempDir tmp;
  {
    // The block ends this connection's life before the store opens the same file.
    RawFile raw((tmp / "corvane.db").string());
    raw.Exec(
        "CREATE TABLE accounts (id TEXT PRIMARY KEY, display_name TEXT NOT NULL, email_address TEXT NOT NULL,"
        " provider_id TEXT NOT NULL, imap_host TEXT NOT NULL, imap_port INTEGER NOT NULL, imap_security TEXT NOT NULL,"
        " smtp_host TEXT NOT NULL, smtp_port INTEGER NOT NULL, smtp_security TEXT NOT NULL,"
        " auth_method TEXT NOT NULL DEFAULT 'password', oauth_provider TEXT NOT NULL DEFAULT '',"
        " oauth_client_id TEXT NOT NULL DEFAULT '', requires_imap_id INTEGER NOT NULL DEFAULT 0,"
        " signature TEXT NOT NULL DEFAULT '', color TEXT NOT NULL DEFAULT 'blue', is_enabled INTEGER NOT NULL DEFAULT 1,"
        " is_demo INTEGER NOT NULL DEFAULT 0, last_sync_date TEXT DEFAULT '', last_error TEXT DEFAULT '');"
        "CREATE TABLE folders (id TEXT PRIMARY KEY, account_id TEXT NOT NULL, imap_name TEXT NOT NULL,"
        " display_name TEXT NOT NULL, role TEXT NOT NULL, unread_count INTEGER NOT NULL DEFAULT 0,"
        " total_count INTEGER NOT NULL DEFAULT 0,"
        " FOREIGN KEY (account_id) REFERENCES accounts(id) ON DELETE CASCADE);"
        "INSERT INTO accounts (id, display_name, email_address, provider_id, imap_host, imap_port, imap_security,"
        " smtp_host, smtp_port, smtp_security, auth_method) VALUES ('a1', 'Old', 'o@x', 'p', 'h', 993, 'implicitTLS',"
        " 's', 465, 'implicitTLS', '');"
        "INSERT INTO folders (id, account_id, imap_name, display_name, role) VALUES"
        " ('a1::INBOX', 'a1', 'INBOX', 'Inbox', 'inbox'), ('a1::Sent', 'a1', 'Sent', 'Sent', 'sent');");
  }
  // The second round meets a file that is already upgraded: adding the column again must not fail,
  // and the counts must stay at 1 and 2.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto store = OpenStore(tmp.str());
    ASSERT_TRUE(store);
    auto accounts = store->FetchAccounts();
    ASSERT_TRUE(accounts);
    ASSERT_EQ(accounts->size(), 1u);
    EXPECT_EQ((*accounts)[0].DisplayName, "Old");
    // The row was inserted with an explicit empty auth_method, which the column default does not
    // cover, so "password" has to come from the store.
    EXPECT_EQ((*accounts)[0].AuthMethod, "password");
    auto folders = store->FetchFolders();
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->size(), 2u);
    // 99 stands for a failed read, which therefore cannot pass for the expected 0 here or 7 below.
    EXPECT_EQ(store->GetFolderUIDValidity("a1::INBOX").value_or(99), 0u);
    ASSERT_TRUE(store->SetFolderUIDValidity("a1::INBOX", 7));
    EXPECT_EQ(store->GetFolderUIDValidity("a1::INBOX").value_or(99), 7u);
    // The value outlives the store, so without this reset the next round would read 7 where it
    // expects 0.
    ASSERT_TRUE(store->SetFolderUIDValidity("a1::INBOX", 0));
  }
}

// Files the store must refuse without touching them.
TEST(Open, BadFilesGiveAnErrorAndStayAsTheyWere) {
  struct Case {
    const char* name;
    std::string content;
  };
  // The explicit length 16 keeps the NUL that ends SQLite's magic string. With 84 filler bytes the
  // file is 100 bytes long, the size of a SQLite header whose magic is right and whose other
  // fields are not.
  const Case cases[] = {
      {"text", "this is not a database, just some notes\n"},
      {"truncated header", std::string("SQLite format 3\0", 16) + std::string(84, '\x7f')},
      {"random bytes", std::string(4096, '\xa5')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    WriteFile(tmp / "corvane.db", c.content);
    auto store = MailStore::Open(tmp.str());
    ASSERT_FALSE(store.has_value());
    EXPECT_FALSE(store.error().Text().empty());
    // Switching to WAL mode or creating tables before the refusal would show up as changed bytes.
    EXPECT_EQ(ReadFile(tmp / "corvane.db"), c.content);
  }
}

// The two cases fail at different stages: the first while creating directories, because a parent
// is a regular file, the second when SQLite opens a path that is a directory. error_part tells the
// stages apart.
TEST(Open, PlacesThatCannotHoldTheFileAreAnError) {
  TempDir tmp;
  WriteFile(tmp / "plain-file", "x");
  fs::create_directories(tmp / "taken" / "corvane.db");
  struct Case {
    const char* name;
    fs::path dir;
    const char* error_part;
  };
  const Case cases[] = {
      {"directory below a file", tmp / "plain-file" / "data", "plain-file"},
      {"database path is a directory", tmp / "taken", "unable to open database file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = MailStore::Open(c.dir.string());
    ASSERT_FALSE(store.has_value());
    EXPECT_NE(store.error().Text().find(c.error_part), std::string::npos) << store.error().Text();
  }
  EXPECT_EQ(ReadFile(tmp / "plain-file"), "x");
}

// File size reveals which checkpoint ran: a passive one copies pages into the database but leaves
// the log file at its length, a truncating one cuts it to 0 bytes.
TEST(Maintenance, CheckpointsFoldTheLog) {
  TempDir tmp;
  auto store = OpenStore(tmp.str());
  ASSERT_TRUE(store);
  std::string wal = store->DBPath() + "-wal";
  int round = 0;
  // An ASSERT in here leaves only the lambda, not the test, so the size checks after each call
  // still run.
  auto write_some = [&] {  // new values each round: SQLite skips writing unchanged rows
    ++round;
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(store->UpsertAccount(Account("a" + std::to_string(i), "round " + std::to_string(round))));
    }
  };

  write_some();
  ASSERT_GT(fs::file_size(wal), 0u);
  // The cast comes before the shift because 1 << 40 does not fit a 32-bit int.
  store->CheckpointWALIfNeeded(int64_t(1) << 40);  // far below the threshold: passive, log stays
  EXPECT_GT(fs::file_size(wal), 0u);
  store->CheckpointWALIfNeeded(1);  // above: truncated
  EXPECT_EQ(fs::file_size(wal), 0u);

  write_some();
  ASSERT_TRUE(store->CheckpointWAL());
  EXPECT_EQ(fs::file_size(wal), 0u);

  // 0 and negative thresholds mean 1 MiB: a small log gets the passive kind.
  write_some();
  // Taken literally, 0 and -5 would lie below the size of this log and truncate it; the non-empty
  // file shows that they were replaced by the default.
  store->CheckpointWALIfNeeded(0);
  store->CheckpointWALIfNeeded(-5);
  EXPECT_GT(fs::file_size(wal), 0u);
}

TEST(Maintenance, CompactReportsSizes) {
  TempDir tmp;
  auto store = OpenStore(tmp.str());
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->UpsertAccount(Account("a1")));
  // 200 names of about 2000 characters put some 400 KB into the file, enough for the deletion to
  // leave many free pages.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(store->UpsertFolders({Folder("a1", "F" + std::to_string(i) + std::string(2000, 'x'))}));
  }
  // By default SQLite keeps freed pages inside the file, so the space comes back only with the
  // compaction that follows.
  ASSERT_TRUE(store->DeleteAccount("a1"));
  auto sizes = store->CompactDatabase();
  ASSERT_TRUE(sizes) << sizes.error().Text();
  EXPECT_GT(sizes->before, sizes->after);
  // A lower bound only: the reported size may not be less than the main file alone.
  EXPECT_GE(sizes->after, static_cast<int64_t>(fs::file_size(store->DBPath())));
  EXPECT_EQ(fs::file_size(store->DBPath() + "-wal"), 0u);
}

TEST(Maintenance, BackupBindsThePathAndRefusesAnExistingFile) {
  TempDir tmp;
  auto store = OpenStore((tmp / "data").string());
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->UpsertAccount(Account("a1", "Backed up")));

  // A folder name with quotes and SQL in it is only a name.
  fs::path odd = tmp / "Bob's backups'; DROP TABLE accounts; --";
  // Pasted into SQL text, this path would end its string at the quote in "Bob's". The copy at the
  // odd path and the live count of 1 show that it was passed as a value.
  fs::create_directories(odd);
  std::string target = (odd / "copy.db").string();
  ASSERT_TRUE(store->BackupTo(target)) << "backup failed";
  {
    RawFile copy(target);
    EXPECT_EQ(copy.Scalar("SELECT display_name FROM accounts"), "Backed up");
  }
  RawFile live(store->DBPath());
  EXPECT_EQ(live.Count("accounts"), 1);

  std::string existing = (tmp / "existing.db").string();
  WriteFile(existing, "keep me");
  auto refused = store->BackupTo(existing);
  ASSERT_FALSE(refused);
  // The refusal must come before the target is opened for writing, or the old content would be
  // lost.
  EXPECT_EQ(ReadFile(existing), "keep me");
}

TEST(Maintenance, ClosedStoreAnswers) {
  TempDir tmp;
  auto store = OpenStore(tmp.str());
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Close());
  // Closing twice succeeds, and a checkpoint on a closed store counts as done because there is
  // nothing left to fold.
  EXPECT_TRUE(store->Close());
  EXPECT_TRUE(store->CheckpointWAL());
  store->CheckpointWALIfNeeded(0);

  auto sizes = store->CompactDatabase();
  ASSERT_FALSE(sizes);
  EXPECT_EQ(sizes.error().Text(), "数据库未打开");
  auto backup = store->BackupTo((tmp / "b.db").string());
  ASSERT_FALSE(backup);
  EXPECT_TRUE(backup.error().Is(ErrNotOpen()));
  auto accounts = store->FetchAccounts();
  ASSERT_FALSE(accounts);
  EXPECT_TRUE(accounts.error().Is(ErrNotOpen()));
  // HighestUID returns a plain number with no room for an error, so a closed store gives 0, unlike
  // the fetches above.
  EXPECT_EQ(store->HighestUID("x"), 0u);
  // The log may be gone or empty after closing; what must not remain is a log with content.
  EXPECT_FALSE(fs::exists(store->DBPath() + "-wal") && fs::file_size(store->DBPath() + "-wal") > 0);
}

TEST(Concurrency, LongReadOfAnotherProgramDoesNotBlockCommits) {
  TempDir tmp;
  auto store = OpenStore(tmp.str());
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->UpsertAccount(Account("a1")));
  RawFile reader(store->DBPath());
  reader.Exec("BEGIN");
  // BEGIN alone takes no snapshot in SQLite; the first read does. This count must therefore run
  // before the second account is written, or the reader would see 2 at once.
  EXPECT_EQ(reader.Count("accounts"), 1);
  ASSERT_TRUE(store->UpsertAccount(Account("a2")));
  EXPECT_EQ(reader.Count("accounts"), 1);  // its snapshot
  reader.Exec("COMMIT");
  EXPECT_EQ(reader.Count("accounts"), 2);
}

}  // namespace
}  // namespace corvane::store
