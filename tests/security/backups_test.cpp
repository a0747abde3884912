/*
 * Runs creating, listing and restoring backups against real SQLite files in a temporary folder.
 * The fixture fills a data folder with a three-row database and two vault files; a test takes a
 * snapshot through a writer callback, changes or damages something, and then compares row counts
 * and file contents. Databases are written through the store's own layer but counted through a
 * separate read-only connection, so that checking does not alter what is checked. Failure is
 * tested as closely as success: a failed snapshot must leave no folder behind, and a refused
 * restore must leave the live files as they were.
 */
#include "security/backups.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>

#include "store/sqlite/database.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace corvane::security {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// A real database with `rows` rows in table t.
void MakeDatabase(const fs::path& path, int rows) {
  auto db = store::sqlite::Database::Open(path.string());
  ASSERT_TRUE(db) << db.error().Text();
  // DELETE makes a second call replace the rows instead of adding to them: the fixture's 3 rows
  // followed by a call with 7 give 7, not 10.
  std::string sql = "PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS t(x TEXT); DELETE FROM t;";
  for (int i = 0; i < rows; ++i) sql += "INSERT INTO t VALUES('row " + std::to_string(i) + "');";
  ASSERT_TRUE(db->ExecScript(sql));
}

// Rows of table t, or -1 when the file does not open as that database. Read
// only (the store's layer opens for writing): opening for writing would
// replay or drop a log lying beside the file, which the tests check stays.
int CountRows(const fs::path& path) {
  sqlite3* db = nullptr;
  // Stays -1 unless opening, preparing and stepping all succeed, so a broken file cannot be
  // mistaken for an empty table, which gives 0.
  int n = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      n = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
  }
  // SQLite usually hands out a handle even when opening fails, so it is closed on both paths.
  // Closing or finalizing a null pointer does nothing.
  sqlite3_close(db);
  return n;
}

// Stands in for the store's BackupTo: a compact copy that refuses to write
// over an existing file.
DatabaseWriter VacuumInto(const fs::path& source) {
  // The source path is captured by value because the writer runs after this function has returned.
  return [source](const std::string& target) -> Status {
    auto db = store::sqlite::Database::Open(source.string());
    if (!db) return Fail(db.error(), "backup database");
    // Binding the target as a parameter spares the path any SQL quoting. The prefix added to the
    // error is what the tests look for to see that the writer was the step that failed.
    if (auto done = db->Run("VACUUM INTO ?", target); !done) return Fail(done.error(), "backup database");
    return Ok();
  };
}

class Backups : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_);
    MakeDatabase(dir_ / "corvane.db", 3);
    WriteFile(dir_ / "vault.key", "key one");
    WriteFile(dir_ / "vault.enc", "vault one");
  }
  std::vector<std::string> Entries(const fs::path& p) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(p)) names.push_back(e.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before tests compare them
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Has to stay above dir_: members are initialised in the order they are declared, and dir_ is
  // built from this one.
  testing::TempDir tmp_;
  fs::path dir_ = tmp_ / "data";
};

TEST_F(Backups, RoundTripReopensRestoredDatabase) {
  auto snap = CreateBackupSnapshot(dir_.string(), VacuumInto(dir_ / "corvane.db"));
  ASSERT_TRUE(snap) << snap.error().Text();
  EXPECT_TRUE(fs::path(*snap).filename().string().starts_with("backup-"));
  // Checks the length alone, since the time is not known in advance: 7 characters of prefix, 8 of
  // date, a dash and 6 of time make 22.
  EXPECT_EQ(fs::path(*snap).filename().string().size(), std::string("backup-YYYYMMDD-HHMMSS").size());
  EXPECT_EQ(ListBackups(dir_.string()), std::vector<std::string>{*snap});
  EXPECT_EQ(Entries(*snap), (std::vector<std::string>{"corvane.db", "vault.enc", "vault.key"}));

  // Later changes, including a log the restored database must not see.
  MakeDatabase(dir_ / "corvane.db", 7);
  // SQLite looks for a log under this name next to the database. Left in place after a restore, it
  // would be paired with a database it does not belong to.
  WriteFile(dir_ / "corvane.db-wal", "log of the later database");
  WriteFile(dir_ / "vault.key", "key two");
  WriteFile(dir_ / "vault.enc", "vault two");

  ASSERT_TRUE(RestoreBackupSnapshot(*snap, dir_.string()));
  EXPECT_EQ(CountRows(dir_ / "corvane.db"), 3);
  EXPECT_FALSE(fs::exists(dir_ / "corvane.db-wal"));
  EXPECT_EQ(ReadFile(dir_ / "vault.key"), "key one");
  EXPECT_EQ(ReadFile(dir_ / "vault.enc"), "vault one");
  EXPECT_EQ(testing::ModeOf(dir_ / "corvane.db"), 0600u);
  // No temporary copies stay behind.
  EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"backups", "corvane.db", "vault.enc", "vault.key", "vault.lock"}));
}

TEST_F(Backups, SnapshotWithoutVaultFilesKeepsCurrentVault) {
  fs::remove(dir_ / "vault.key");
  fs::remove(dir_ / "vault.enc");
  auto snap = CreateBackupSnapshot(dir_.string(), VacuumInto(dir_ / "corvane.db"));
  ASSERT_TRUE(snap) << snap.error().Text();
  EXPECT_EQ(Entries(*snap), std::vector<std::string>{"corvane.db"});

  WriteFile(dir_ / "vault.key", "current key");
  WriteFile(dir_ / "vault.enc", "current vault");
  // A vault file absent from the snapshot means "leave the current one alone". Treating it as
  // deleted would throw away the present key and vault.
  ASSERT_TRUE(RestoreBackupSnapshot(*snap, dir_.string()));
  EXPECT_EQ(ReadFile(dir_ / "vault.key"), "current key");
  EXPECT_EQ(ReadFile(dir_ / "vault.enc"), "current vault");
}

TEST_F(Backups, TwoSnapshotsInOneSecond) {
  // The second snapshot of a second fails in the writer; retry when the
  // clock happened to tick between the two. The retry starts from an empty
  // folder: its first snapshot may fall into the second that the last
  // attempt's second snapshot took.
  for (int attempt = 0; attempt < 5; ++attempt) {
    fs::remove_all(dir_ / "backups");
    auto first = CreateBackupSnapshot(dir_.string(), VacuumInto(dir_ / "corvane.db"));
    ASSERT_TRUE(first) << first.error().Text();
    auto second = CreateBackupSnapshot(dir_.string(), VacuumInto(dir_ / "corvane.db"));
    // Success means the two calls got different folder names, so this attempt says nothing about a
    // clash.
    if (second) continue;
    EXPECT_TRUE(second.error().Text().starts_with("backup database: ")) << second.error().Text();
    EXPECT_EQ(ListBackups(dir_.string()).front(), *first);
    // Both snapshots share one folder name, so cleaning up after the failed second one must not
    // remove the first one's files.
    EXPECT_EQ(CountRows(fs::path(*first) / "corvane.db"), 3);
    EXPECT_EQ(ReadFile(fs::path(*first) / "vault.enc"), "vault one");
    return;
  }
  FAIL() << "no two snapshots fell into one second";
}

TEST_F(Backups, FailedSnapshotLeavesNothing) {
  struct Case {
    const char* name;
    DatabaseWriter writer;
    std::function<void()> break_vault;
  } cases[] = {
      {"writer fails after a partial file",
       [](const std::string& path) -> Status {
         WriteFile(path, "partial");
         return Fail("disk full");
       },
       [] {}},
      {"vault file cannot be copied", VacuumInto(dir_ / "corvane.db"),
       [this] {
         // Changes the fixture's data folder for good, so this case has to come last.
         fs::remove(dir_ / "vault.enc");
         fs::create_directory(dir_ / "vault.enc");  // exists, but reads fail
       }},
  };
  for (auto& c : cases) {
    c.break_vault();
    auto snap = CreateBackupSnapshot(dir_.string(), c.writer);
    EXPECT_FALSE(snap) << c.name;
    EXPECT_TRUE(ListBackups(dir_.string()).empty()) << c.name;
    // ListBackups skips names it does not recognise, so the folder itself is checked for leftovers
    // too.
    EXPECT_TRUE(fs::is_empty(dir_ / "backups")) << c.name;
  }
}

TEST_F(Backups, ListOnlySnapshotFoldersNewestFirst) {
  EXPECT_TRUE(ListBackups(dir_.string()).empty());  // no folder yet
  WriteFile(dir_ / "backups", "a file where the folder should be");
  EXPECT_TRUE(ListBackups(dir_.string()).empty());
  fs::remove(dir_ / "backups");
  fs::path b = dir_ / "backups";
  fs::create_directories(b / "backup-20260101-090000");
  fs::create_directories(b / "backup-20261231-235959");
  // The prefix is matched with its exact letter case, so the capital B keeps this folder out of
  // the list.
  fs::create_directories(b / "Backup-1");
  fs::create_directories(b / "other");
  WriteFile(b / "backup-2", "a file");
  // A link to a folder does not count as a snapshot. Its date would put it first, so following it
  // would be noticed at once. Fixed-width dates also mean that sorting by name is sorting by time.
  fs::create_directory_symlink(b / "other", b / "backup-29991231-000000");
  EXPECT_EQ(ListBackups(dir_.string()),
            (std::vector<std::string>{(b / "backup-20261231-235959").string(), (b / "backup-20260101-090000").string()}));
}

TEST_F(Backups, RestoreRefusesUnsoundSnapshot) {
  MakeDatabase(tmp_ / "good.db", 5);
  std::string good = ReadFile(tmp_ / "good.db");
  // A restore that dropped the log before checking the snapshot would lose the live database's
  // latest changes.
  WriteFile(dir_ / "corvane.db-wal", "current log");
  struct Case {
    const char* name;
    std::function<void(const fs::path& snap)> make;
    std::string want_prefix;
  } cases[] = {
      {"no database", [](const fs::path&) {}, "备份目录缺少 corvane.db: stat "},
      {"not a database", [](const fs::path& s) { WriteFile(s / "corvane.db", std::string(4096, 'x')); },
       "backup database"},
      {"empty database file", [](const fs::path& s) { WriteFile(s / "corvane.db", ""); }, "backup database"},
      {"truncated database",
       [&](const fs::path& s) {
         // With 2000 rows the file spans many pages, so the half that is kept still starts with a
         // valid header but lacks pages the database refers to. A check of the header alone would
         // accept it.
         MakeDatabase(s / "big.db", 2000);
         std::string big = ReadFile(s / "big.db");
         WriteFile(s / "corvane.db", big.substr(0, big.size() / 2));
       },
       "backup database"},
  };
  for (const auto& c : cases) {
    fs::path snap = tmp_ / ("snap-" + std::string(c.name));
    fs::create_directories(snap);
    c.make(snap);
    // Every bad snapshot also brings a readable key. If vault files were restored before the
    // database is checked, "key one" would be overwritten.
    WriteFile(snap / "vault.key", "snapshot key");
    auto r = RestoreBackupSnapshot(snap.string(), dir_.string());
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().Text().starts_with(c.want_prefix)) << c.name << ": " << r.error().Text();
    EXPECT_EQ(CountRows(dir_ / "corvane.db"), 3) << c.name;
    EXPECT_EQ(ReadFile(dir_ / "corvane.db-wal"), "current log") << c.name;
    EXPECT_EQ(ReadFile(dir_ / "vault.key"), "key one") << c.name;
  }
  for (const auto& name : Entries(dir_)) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

}  // namespace
}  // namespace corvane::security
