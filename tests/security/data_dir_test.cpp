/*
 * Checks how the data directory is chosen and how it is moved. The choice starts from environment
 * variables and may then be redirected by a small JSON pointer file in the default directory; a
 * move copies the files first and writes that pointer afterwards, so later lookups follow it. The
 * fixture points HOME and APPDATA into a temporary folder, which keeps the real user folders out
 * of play and lets each test begin without a pointer.
 */
#include "security/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/scoped_env.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace corvane::security {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

class DataDir : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = (tmp_ / "home").string();
    fs::create_directories(home_);
    env_.ClearUserFolders().Set("HOME", home_).Set("APPDATA", (tmp_ / "appdata").string());
  }
  // Spelled out by hand instead of asking DefaultDataDir, so the expected value does not depend on
  // the code being tested.
  std::string Default() const { return (tmp_ / "appdata/Corvane").string(); }
  void WritePointer(std::string_view text) {
    fs::create_directories(Default());
    WriteFile(fs::path(Default()) / "storage-pointer.json", text);
  }
  testing::TempDir tmp_;
  testing::ScopedEnv env_;
  std::string home_;
};

// The rows run in order of precedence: storage variable, APPDATA, XDG_DATA_HOME, HOME. The storage
// variable is taken as the directory itself, while the others get a Corvane folder appended.
TEST_F(DataDir, DefaultDirectoryTable) {
  struct Case {
    const char* name;
    std::optional<std::string> storage, appdata, xdg_data;
    std::string want;  // relative to the temp folder
  } cases[] = {
      {"storage variable trimmed", "  " + tmp_.str() + "/env \t", "/ignored", {}, "env"},
      {"APPDATA", {}, tmp_.str() + "/appdata", {}, "appdata/Corvane"},
      {"blank storage variable is unset", "   ", tmp_.str() + "/appdata", {}, "appdata/Corvane"},
      {"XDG data home without APPDATA", {}, {}, tmp_.str() + "/xdg", "xdg/Corvane"},
      {"home's share folder last", {}, {}, {}, "home/.local/share/Corvane"},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv env;
    // Every row sets or unsets all three variables, so nothing carries over from the row before.
    // An empty optional means unset, which differs from the blank value in the third row.
    env.Set("CORVANE_STORAGE_DIR", c.storage).Set("APPDATA", c.appdata).Set("XDG_DATA_HOME", c.xdg_data);
    EXPECT_EQ(DefaultDataDir(), (tmp_ / c.want).string()) << c.name;
    EXPECT_FALSE(fs::exists(tmp_ / c.want)) << c.name << ": creates nothing";
  }
}

TEST_F(DataDir, ActiveDirectoryFollowsPointer) {
  struct Case {
    const char* name;
    std::optional<std::string> pointer;
    std::string want;
  } cases[] = {
      {"no pointer", {}, Default()},
      {"custom directory", R"({"customDataDir": ")" + tmp_.str() + R"(/custom", "other": 1})", tmp_.str() + "/custom"},
      {"blank custom directory", R"({"customDataDir": "  \t "})", Default()},
      {"not JSON", "customDataDir=/x", Default()},
      {"not an object", R"(["/x"])", Default()},
      {"not a text", R"({"customDataDir": 5})", Default()},
      {"empty file", "", Default()},
  };
  for (const auto& c : cases) {
    // The pointer lives inside the default directory, so removing that clears the previous row's
    // pointer as well.
    fs::remove_all(Default());
    // No pointer file and an empty one are separate cases: the empty optional writes nothing, the
    // empty string writes a file of zero bytes. An unusable pointer leads back to the default and
    // is not reported.
    if (c.pointer) WritePointer(*c.pointer);
    EXPECT_EQ(ActiveDataDir(), c.want) << c.name;
    // Unlike DefaultDataDir, which only works out a path, ActiveDataDir creates the directory it
    // returns.
    EXPECT_TRUE(fs::is_directory(c.want)) << c.name;
  }
}

TEST_F(DataDir, StorageVariableIgnoresPointer) {
  WritePointer(R"({"customDataDir": ")" + tmp_.str() + R"(/custom"})");
  env_.Set("CORVANE_STORAGE_DIR", " " + tmp_.str() + "/env ");
  EXPECT_EQ(ActiveDataDir(), tmp_.str() + "/env");
  EXPECT_TRUE(fs::is_directory(tmp_ / "env"));
  EXPECT_FALSE(fs::exists(tmp_ / "custom"));
}

TEST_F(DataDir, DetectOneDrive) {
  fs::create_directories(tmp_ / "business");
  fs::create_directories(tmp_ / "personal");
  EXPECT_EQ(DetectOneDriveDir(), "");
  fs::create_directories(fs::path(home_) / "OneDrive");
  EXPECT_EQ(DetectOneDriveDir(), home_ + "/OneDrive/Corvane");
  // The commercial variable names a folder that does not exist, so it is passed over and OneDrive
  // is used, ahead of the folder in HOME.
  env_.Set("OneDrive", tmp_.str() + "/personal").Set("OneDriveCommercial", tmp_.str() + "/missing");
  EXPECT_EQ(DetectOneDriveDir(), tmp_.str() + "/personal/Corvane");
  // Now two variables name existing folders, and OneDriveConsumer wins over OneDrive once its
  // blanks are trimmed.
  env_.Set("OneDriveConsumer", " " + tmp_.str() + "/business ");
  EXPECT_EQ(DetectOneDriveDir(), tmp_.str() + "/business/Corvane");
  EXPECT_FALSE(fs::exists(tmp_ / "business/Corvane"));
}

TEST_F(DataDir, MoveWithCopy) {
  std::string active = ActiveDataDir();
  WriteFile(fs::path(active) / "corvane.db", "database");
  WriteFile(fs::path(active) / "corvane.db-wal", "active log");
  WriteFile(fs::path(active) / "vault.key", "key");
  fs::path target = tmp_ / "target";
  fs::create_directories(target);
  WriteFile(target / "corvane.db", "old database");
  WriteFile(target / "corvane.db-wal", "stale log");
  WriteFile(target / "corvane.db-shm", "stale shm");
  WriteFile(target / "vault.enc", "target's own vault");
  fs::create_directories(fs::path(active) / "backups/backup-20260101-000000");

  // The blanks around the path are trimmed but its trailing slash is kept, as the pointer text and
  // the active directory below both show.
  ASSERT_TRUE(SetCustomDataDir("  " + target.string() + "/ ", true));
  EXPECT_EQ(ReadFile(target / "corvane.db"), "database");
  // The target's log belonged to the database that was just replaced, and SQLite could try to
  // apply it to the new one. The active directory's own log is not copied either.
  EXPECT_FALSE(fs::exists(target / "corvane.db-wal"));
  EXPECT_FALSE(fs::exists(target / "corvane.db-shm"));
  EXPECT_EQ(ReadFile(target / "vault.key"), "key");
  // The active directory has no vault.enc, so there is nothing to copy over the target's file and
  // it stays.
  EXPECT_EQ(ReadFile(target / "vault.enc"), "target's own vault");
  EXPECT_FALSE(fs::exists(target / "backups"));
  EXPECT_EQ(testing::ModeOf(target / "corvane.db"), 0600u);
  // The old directory is untouched.
  EXPECT_EQ(ReadFile(fs::path(active) / "corvane.db-wal"), "active log");
  EXPECT_EQ(ReadFile(fs::path(Default()) / "storage-pointer.json"),
            "{\n  \"customDataDir\": \"" + target.string() + "/\"\n}");
  EXPECT_EQ(ActiveDataDir(), target.string() + "/");

  ASSERT_TRUE(ResetCustomDataDir());
  EXPECT_EQ(ActiveDataDir(), Default());
  ASSERT_TRUE(ResetCustomDataDir());  // nothing left to forget
}

TEST_F(DataDir, MoveWithoutActiveDatabaseKeepsTargetLog) {
  // Only a database that is copied over drops the target's log; deleting
  // the log of a database that stays would lose its latest changes.
  ActiveDataDir();
  fs::path target = tmp_ / "target";
  fs::create_directories(target);
  WriteFile(target / "corvane.db", "target database");
  WriteFile(target / "corvane.db-wal", "target log");
  ASSERT_TRUE(SetCustomDataDir(target.string(), true));
  EXPECT_EQ(ReadFile(target / "corvane.db"), "target database");
  EXPECT_EQ(ReadFile(target / "corvane.db-wal"), "target log");
}

TEST_F(DataDir, MoveOntoTheActiveDirectoryCopiesNothing) {
  std::string active = ActiveDataDir();
  WriteFile(fs::path(active) / "corvane.db", "database");
  WriteFile(fs::path(active) / "corvane.db-wal", "log");
  fs::create_directory_symlink(active, tmp_ / "alias");
  // Three spellings of one folder, the last through a symbolic link, which comparing text would
  // not recognise. Treating them as a move would copy files onto themselves and delete the live
  // log as if it were the target's.
  for (std::string same : {active + "/", active + "/./", (tmp_ / "alias").string()}) {
    ASSERT_TRUE(SetCustomDataDir(same, true)) << same;
    EXPECT_EQ(ReadFile(fs::path(active) / "corvane.db"), "database") << same;
    EXPECT_EQ(ReadFile(fs::path(active) / "corvane.db-wal"), "log") << same;
    // Returns to the default, so the next spelling is again compared with the same active
    // directory.
    ASSERT_TRUE(ResetCustomDataDir());
  }
}

TEST_F(DataDir, OtherLetterCaseIsAnotherDirectory) {
  // "/x/data" and "/x/Data" are two folders: a move between them copies.
  env_.Set("CORVANE_STORAGE_DIR", tmp_.str() + "/data");
  std::string active = ActiveDataDir();
  WriteFile(fs::path(active) / "corvane.db", "database");
  // Comparing the paths without regard to case would take this for a move onto itself and copy
  // nothing.
  ASSERT_TRUE(SetCustomDataDir(tmp_.str() + "/Data", true));
  EXPECT_EQ(ReadFile(tmp_ / "Data/corvane.db"), "database");
  EXPECT_EQ(ReadFile(tmp_ / "data/corvane.db"), "database");
}

TEST_F(DataDir, MoveErrors) {
  auto blank = SetCustomDataDir(" \t", true);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Text(), "存储路径不能为空");

  WriteFile(tmp_ / "file", "x");
  auto not_dir = SetCustomDataDir((tmp_ / "file/sub").string(), true);
  ASSERT_FALSE(not_dir);
  // The error names the component that is in the way, "file", and not the requested "file/sub".
  EXPECT_EQ(not_dir.error().Text(), "mkdir " + (tmp_ / "file").string() + ": Not a directory");

  // A copy that fails leaves the pointer and the target's database as they were.
  std::string active = ActiveDataDir();
  // A folder under the database's name exists but cannot be read as a file, so the copy fails
  // midway through the move.
  fs::create_directories(fs::path(active) / "corvane.db");  // cannot be read as a file
  fs::create_directories(tmp_ / "target");
  WriteFile(tmp_ / "target/corvane.db", "target database");
  WriteFile(tmp_ / "target/corvane.db-wal", "target log");
  auto failed = SetCustomDataDir((tmp_ / "target").string(), true);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().Text().find("corvane.db"), std::string::npos) << failed.error().Text();
  EXPECT_EQ(ReadFile(tmp_ / "target/corvane.db"), "target database");
  // The target's log may be dropped only once the new database has been copied; here it still
  // belongs to the database beside it.
  EXPECT_EQ(ReadFile(tmp_ / "target/corvane.db-wal"), "target log");
  // Writing the pointer comes last, so a failed move leaves the program on its old directory.
  EXPECT_FALSE(fs::exists(fs::path(Default()) / "storage-pointer.json"));
  EXPECT_EQ(ActiveDataDir(), Default());
}

}  // namespace
}  // namespace corvane::security
