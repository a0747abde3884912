// The storage operations through App over real data directories: moves and
// back with mail and secrets intact, backups and their restore, another
// program holding the database, compaction and the status record.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "app_support.h"
#include "security/data_dir.h"
#include "security/vault.h"
#include "store/database_users.h"
#include "support/database_holder.h"
#include "support/scoped_env.h"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;
using corvane::testing::TempDir;

// Moves, restores, compacts and reports on App's data directory with real files, then compares
// App's answers with the disk and the pointer to the active directory. SetUp turns the user
// folders into root first, so the default directory belongs to the test; files and variables a
// case prepares come before Start, which opens that directory. A move or restore lets go of the
// database and opens one again, so the cases check that the store and the timer are back. Rule
// names serve as the mark of which data is open.
class AppStorage : public testing::AppFixture {
 protected:
  void SetUp() override {
    // User folders of this test only: the default directory is
    // <root>/appdata/Corvane, the pointer file lies beside the data there.
    env.ClearUserFolders().Set("APPDATA", (root / "appdata").string()).Set("HOME", (root / "home").string());
    // Only the home folder itself is made. It holds no OneDrive folder yet, and the status case
    // relies on that.
    fs::create_directories(root / "home");
  }
  // Computed from the environment at each call, while AppFixture::Make keeps the answer it got
  // when App was created.
  std::string DataDir() override { return security::DefaultDataDir(); }

  // A password in the vault of dir, written as another session would have.
  void SavePassword(const std::string& dir, const std::string& account, const std::string& password) {
    auto vault = security::NewVault(dir);
    // A failed assertion leaves this helper only; the test that called it goes on.
    ASSERT_TRUE(vault.has_value()) << vault.error().Text();
    ASSERT_TRUE((*vault)->SavePassword(account, password).has_value());
  }
  std::optional<std::string> Password(const std::string& dir, const std::string& account) {
    auto vault = security::NewVault(dir);
    // A vault that does not open gives no value, which compares unequal to any expected password.
    if (!vault) return std::nullopt;
    return (*vault)->GetPassword(account);
  }
  std::vector<std::string> RuleNames() {
    auto rules = app->GetRules();
    // A failed call is recorded and yields an empty list, so the caller's comparison can still
    // run.
    EXPECT_TRUE(rules.has_value());
    std::vector<std::string> names;
    if (rules) {
      for (const auto& r : *rules) names.push_back(r.Name);
    }
    return names;
  }
  void AddRule(const std::string& name) {
    models::MailRule r;
    r.Name = name;
    r.MatchField = models::rule_field::kSubject;
    r.MatchKeyword = name;
    r.Action = models::rule_action::kStar;
    ASSERT_TRUE(app->SaveRule(r).has_value());
  }
  int64_t Messages() { return app->GetStorageStatus().MessageCount; }

  // TearDown shuts App down before the fixture's members are destroyed, so root outlives App's use
  // of the files in it.
  TempDir root;
  corvane::testing::ScopedEnv env;
};

TEST_F(AppStorage, AMoveAndBackKeepsMailAndSecretsAndReattachesEverything) {
  const std::string home_dir = DataDir();
  SavePassword(home_dir, "demo-qq", "s3cret");
  Start();
  const int64_t messages = Messages();
  // With no messages at the start, the equal counts after each move would prove nothing.
  ASSERT_GT(messages, 0);

  // Refused before anything is let go.
  struct Refused {
    const char* target;
    const char* error;
  } refused[] = {
      {"   ", "请先输入或选择目标目录"},
      {"", "请先输入或选择目标目录"},
      {"relative/folder", "目标目录必须是完整的绝对路径: relative/folder"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.target);
    auto out = app->MigrateStorageDirTo(r.target);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().Text(), r.error);
    // A refusal must come before the store is closed and the timer stopped, so both are still
    // there after each bad target.
    EXPECT_TRUE(app->HasStore());
    EXPECT_TRUE(app->AutoSyncRunning());
  }
  // The relative target must not have been created under the working directory on the way to its
  // refusal.
  EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));

  const std::string moved = (root / "cloud" / "Corvane").string();
  // The blanks and the tab around the path are dropped, as the answer equals the bare path. Its
  // parent folder does not exist yet either, and the move has to create it.
  auto out = app->MigrateStorageDirTo("  " + moved + "\t");
  ASSERT_TRUE(out.has_value()) << out.error().Text();
  EXPECT_EQ(*out, moved);
  EXPECT_TRUE(app->HasStore());
  EXPECT_TRUE(app->AutoSyncRunning());
  EXPECT_EQ(app->GetStorageStatus().ActiveDir, moved);
  EXPECT_EQ(security::ActiveDataDir(), moved) << "the next start opens the new directory";
  EXPECT_EQ(Messages(), messages);
  EXPECT_EQ(Password(moved, "demo-qq"), "s3cret");

  // Work done in the new directory comes back with the move home.
  AddRule("after the move");
  auto back = app->ResetStorageToDefault();
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(*back, home_dir);
  // The default directory is in use when no pointer file is left, so going home removes the file
  // rather than writing the default path into it.
  EXPECT_FALSE(fs::exists(fs::path(home_dir) / "storage-pointer.json"));
  EXPECT_EQ(security::ActiveDataDir(), home_dir);
  EXPECT_EQ(app->GetStorageStatus().ActiveDir, home_dir);
  // The rule was written only in the moved directory, so finding it here shows that the way back
  // carried the database and not just the path.
  EXPECT_EQ(RuleNames(), std::vector<std::string>{"after the move"});
  EXPECT_EQ(Messages(), messages);
  EXPECT_EQ(Password(home_dir, "demo-qq"), "s3cret");
  EXPECT_TRUE(app->AutoSyncRunning());

  // The folder dialog: cancelled is an empty answer and changes nothing.
  auto chosen = app->ChooseAndMigrateStorageDir();
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, "");
  EXPECT_EQ(ports.dialogs->folder_titles, std::vector<std::string>{"选择 Corvane 邮件数据存储目录"});
  EXPECT_EQ(app->GetStorageStatus().ActiveDir, home_dir);
}

TEST_F(AppStorage, ARestoreBringsBackTheBackupAndAFolderWithoutADatabaseChangesNothing) {
  Start();
  AddRule("before the backup");
  auto backup = app->CreateBackupNow();
  ASSERT_TRUE(backup.has_value()) << backup.error().Text();
  EXPECT_TRUE(fs::exists(fs::path(*backup) / "corvane.db"));
  EXPECT_EQ(app->GetStorageStatus().Backups, std::vector<std::string>{*backup});
  AddRule("after the backup");

  ASSERT_TRUE(app->RestoreBackupNow(*backup).has_value());
  EXPECT_TRUE(app->HasStore());
  // The restore replaces the database and merges nothing: the rule added after the backup is gone.
  EXPECT_EQ(RuleNames(), std::vector<std::string>{"before the backup"});

  // Makes the open data differ from the backup again, so a refused restore that changed something
  // would show in the names.
  AddRule("kept");
  const auto rules = RuleNames();
  fs::create_directories(root / "empty-backup");
  struct Refused {
    std::string folder;
    // Only the beginning is compared, because some of these messages go on with the path.
    std::string error_start;
  } refused[] = {
      {(root / "empty-backup").string(), "备份目录缺少 corvane.db: "},
      {"  ", "请先选择要恢复的备份目录"},
      {"backups/backup-20260101-000000", "备份目录必须是完整的绝对路径: "},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.folder);
    Status s = app->RestoreBackupNow(r.folder);
    ASSERT_FALSE(s.has_value());
    // With position 0 rfind can match only at the very start, so a result of 0 means that the text
    // begins with error_start.
    EXPECT_EQ(s.error().Text().rfind(r.error_start, 0), 0u) << s.error().Text();
    EXPECT_TRUE(app->HasStore());
    EXPECT_EQ(RuleNames(), rules);
  }
}

TEST_F(AppStorage, AnotherProgramHoldingTheDatabaseMakesMovesAndRestoresRefuse) {
  Start();
  auto backup = app->CreateBackupNow();
  ASSERT_TRUE(backup.has_value()) << backup.error().Text();
  // Added after the backup and so missing from it: its survival below shows that the refused
  // restore replaced nothing.
  AddRule("newest");
  const std::string target = (root / "elsewhere").string();
  {
    // Holds the database for this block only. Its end releases the file, and the same move then
    // succeeds.
    corvane::testing::DatabaseHolder mcp(app->GetStorageStatus().ActiveDir + "/corvane.db");
    // If the holder had failed to take the database, the refusals below would not be put to the
    // test.
    ASSERT_TRUE(mcp.holding()) << mcp.output();

    auto moved = app->MigrateStorageDirTo(target);
    ASSERT_FALSE(moved.has_value());
    EXPECT_TRUE(moved.error().Is(store::ErrDatabaseInUse())) << moved.error().Text();
    EXPECT_FALSE(fs::exists(fs::path(target) / "corvane.db")) << "nothing copied";
    EXPECT_EQ(security::ActiveDataDir(), DataDir()) << "no pointer written";

    // The backup itself is complete, so the refusal comes from the holder alone.
    Status restored = app->RestoreBackupNow(*backup);
    ASSERT_FALSE(restored.has_value());
    EXPECT_TRUE(restored.error().Is(store::ErrDatabaseInUse()));

    EXPECT_TRUE(app->HasStore()) << "the old directory is open again";
    EXPECT_TRUE(app->AutoSyncRunning());
    EXPECT_EQ(RuleNames(), std::vector<std::string>{"newest"});
  }
  // The same target as before: the refused attempt must leave nothing behind that stands in the
  // way of a second one.
  auto moved = app->MigrateStorageDirTo(target);
  ASSERT_TRUE(moved.has_value()) << moved.error().Text();
  EXPECT_EQ(RuleNames(), std::vector<std::string>{"newest"});
}

TEST_F(AppStorage, StatusCompactionOneDriveAndTheFolder) {
  Start();
  models::StorageStatus status = app->GetStorageStatus();
  EXPECT_EQ(status.ActiveDir, DataDir());
  EXPECT_EQ(status.DefaultDir, DataDir());
  EXPECT_EQ(status.OneDriveDir, "");
  // Whole kilobytes, rounded down: a file of 10000 bytes counts as 9.
  EXPECT_EQ(status.DatabaseSizeKB, static_cast<int64_t>(fs::file_size(fs::path(DataDir()) / "corvane.db") / 1024));
  EXPECT_EQ(status.AccountCount, 4);
  EXPECT_GT(status.MessageCount, 0);
  EXPECT_GT(status.AttachmentCount, 0);
  EXPECT_EQ(status.Backups, std::vector<std::string>{});

  auto sizes = app->CompactDatabase();
  ASSERT_TRUE(sizes.has_value()) << sizes.error().Text();
  ASSERT_EQ(sizes->size(), 3u);
  EXPECT_GT(sizes->at("beforeBytes"), 0);
  EXPECT_GT(sizes->at("afterBytes"), 0);
  // The saving is cut off at zero. From 12288 to 8192 bytes it is 4096, but if the file grew from
  // 8192 to 12288 it is 0 and not negative.
  EXPECT_EQ(sizes->at("savedBytes"), std::max<int64_t>(0, sizes->at("beforeBytes") - sizes->at("afterBytes")));

  auto onedrive = app->UseOneDriveStorage();
  ASSERT_FALSE(onedrive.has_value());
  EXPECT_EQ(onedrive.error().Text(), "未检测到本机 OneDrive 目录，请使用「浏览选择目录」指定任意云盘文件夹");
  // The folder appears while App is running, and the next status call finds it, so the lookup is
  // not kept from the start.
  fs::create_directories(root / "home" / "OneDrive");
  const std::string cloud = (root / "home" / "OneDrive" / "Corvane").string();
  EXPECT_EQ(app->GetStorageStatus().OneDriveDir, cloud);
  onedrive = app->UseOneDriveStorage();
  ASSERT_TRUE(onedrive.has_value()) << onedrive.error().Text();
  EXPECT_EQ(*onedrive, cloud);

  ASSERT_TRUE(app->OpenDataFolder().has_value());
  // The folder opened is the active one after the move, not the directory App started with.
  EXPECT_EQ(ports.launcher->log.Calls(), std::vector<std::string>{"OpenFolder(" + cloud + ")"});
}

TEST_F(AppStorage, UnderCORVANE_STORAGE_DIRASecondMoveIsRefused) {
  env.Set("CORVANE_STORAGE_DIR", (root / "env-dir").string());
  Start();
  const std::string first = (root / "first").string();
  // One move is still allowed under the variable; it is the second in the same run that is
  // refused.
  ASSERT_TRUE(app->MigrateStorageDirTo(first).has_value());
  AddRule("in the first");
  // The next start opens the variable's directory again, and a copy from
  // there would bring back the mail as it was before the first move.
  auto second = app->MigrateStorageDirTo((root / "second").string());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().Text(), "CORVANE_STORAGE_DIR 已指定数据目录，本次运行中已迁移过；请重新启动后再迁移");
  EXPECT_EQ(app->GetStorageStatus().ActiveDir, first);
  EXPECT_EQ(RuleNames(), std::vector<std::string>{"in the first"});
}

TEST_F(AppStorage, WithoutADirectoryEverOpenOnlyMovesWork) {
  fs::create_directories(DataDir());
  corvane::testing::WriteFile(fs::path(DataDir()) / "corvane.db", "this is no SQLite database\n" + std::string(8192, 'x'));
  Start();
  ASSERT_FALSE(app->HasStore());
  // This folder does not exist, yet the error is about the store: that check comes before the
  // backup folder is looked at.
  Status restored = app->RestoreBackupNow((root / "x").string());
  ASSERT_FALSE(restored.has_value());
  EXPECT_TRUE(restored.error().Is(ErrStoreNotOpen())) << "no directory to restore into";
  EXPECT_TRUE(app->OpenDataFolder().error().Is(ErrStoreNotOpen()));
  EXPECT_TRUE(app->CreateBackupNow().error().Is(ErrStoreNotOpen()));
  // The status still names the directory App tried to open, although it holds no usable database.
  EXPECT_EQ(app->GetStorageStatus().ActiveDir, DataDir());

  // The move copies the file as it is; the new directory then will not open
  // either, and no directory is open.
  auto moved = app->MigrateStorageDirTo((root / "fresh").string());
  // The streamed value is read only when the assertion fails, which is just when moved holds one.
  ASSERT_FALSE(moved.has_value()) << *moved;
  EXPECT_FALSE(app->HasStore()) << moved.error().Text();
  // The pointer was written although the call failed, so a failed move does not always mean that
  // the old directory stays active.
  EXPECT_EQ(security::ActiveDataDir(), (root / "fresh").string()) << "the next start tries the new one";
}

}  // namespace
}  // namespace corvane::app
