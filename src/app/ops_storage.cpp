// The storage page: the status of the data directory, moving it (to a chosen
// folder, a typed path, the default or OneDrive), backups and their restore,
// compaction, and showing the folder in the file manager.
//
// A move or restore replaces the open directory while the program runs. It
// lets go of everything first (the auto-sync timer, then store and engine
// under mu_, then the watchers and the database outside it), does the file
// work, and opens a directory again; meanwhile every operation that needs
// the store answers ErrStoreNotOpen(). Before any file is replaced it makes
// sure no other program has the database open: corvane-mcp keeps its newest
// changes in its own write-ahead log, which a copy of the file would miss
// and which would later be applied to a file it does not belong to.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "common/utf8.h"
#include "os/paths.h"
#include "os/user_folders.h"
#include "security/backups.h"
#include "security/data_dir.h"
#include "store/database_users.h"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoTarget = "请先输入或选择目标目录";
constexpr const char* kNoBackup = "请先选择要恢复的备份目录";
constexpr const char* kNoOneDrive = "未检测到本机 OneDrive 目录，请使用「浏览选择目录」指定任意云盘文件夹";
constexpr const char* kChooseTitle = "选择 Corvane 邮件数据存储目录";

// The trimmed path, or why it is refused. A relative path would name a
// folder below whatever the program's working directory happens to be, so
// only absolute ones are taken.
Result<std::string> AbsoluteDir(const std::string& text, const char* when_blank, const char* what) {
  std::string dir(TrimSpace(text));
  if (dir.empty()) return Fail(when_blank);
  if (!os::IsAbsolutePath(dir)) return Fail(std::string(what) + "必须是完整的绝对路径: " + dir);
  return dir;
}

// Whether both databases a move touches are free of other users.
Status CheckNoOtherUsers(const std::string& from, const std::string& to) {
  if (auto free = store::CheckDatabaseUnused(from); !free) return free;
  return store::CheckDatabaseUnused(to);
}

int64_t FileSizeOrZero(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

}  // namespace

// ---- Detaching and reattaching ----

std::string App::detachForFileWork() {
  stopAutoSyncTimer();
  // The directory stays recorded; only openDataDir changes it.
  const std::string dir = current().data_dir;
  // Closing folds the log into the file, so the file alone is the whole
  // database.
  closeDetached(detach());
  return dir;
}

Status App::reattach(const std::string& dir) {
  if (auto opened = openDataDir(dir); !opened) return opened;
  if (auto engine = currentEngine()) startWatchers(*engine);
  restartAutoSyncTimer();
  refreshTrayUnread();
  return Ok();
}

// ---- Status ----

models::StorageStatus App::GetStorageStatus() {
  Attached now = current();
  std::string dir = now.data_dir;
  // Before any directory opened: the one a start would open.
  if (dir.empty()) dir = options_.data_dir ? options_.data_dir() : security::ActiveDataDir();

  models::StorageStatus status;
  status.ActiveDir = dir;
  status.DefaultDir = security::DefaultDataDir();
  status.OneDriveDir = security::DetectOneDriveDir();
  // The database file alone, not its write-ahead log.
  status.DatabaseSizeKB = FileSizeOrZero(os::JoinPath(dir, "corvane.db")) / 1024;
  if (now.store) {
    const store::StoreCounts counts = now.store->Counts();
    status.MessageCount = static_cast<int>(counts.messages);
    status.AccountCount = static_cast<int>(counts.accounts);
    status.AttachmentCount = static_cast<int>(counts.attachments);
  }
  status.Backups = security::ListBackups(dir);
  return status;
}

// ---- Moving the data directory ----

Result<std::string> App::MigrateStorageDirTo(const std::string& directory) {
  auto target = AbsoluteDir(directory, kNoTarget, "目标目录");
  if (!target) return target;  // nothing is detached
  // The copy is made from the directory a start would open. While
  // CORVANE_STORAGE_DIR is set that stays the variable's directory after a
  // first move, so a second one would copy stale files over the newer ones
  // of the directory in use.
  if (Attached now = current(); now.store && !TrimSpace(os::GetEnv("CORVANE_STORAGE_DIR")).empty() &&
                                 !os::SameFile(now.data_dir, security::ActiveDataDir())) {
    return Fail("CORVANE_STORAGE_DIR 已指定数据目录，本次运行中已迁移过；请重新启动后再迁移");
  }

  const std::string old_dir = detachForFileWork();
  // Puts the old directory back after a refused or failed move; when none
  // was open there is nothing to put back.
  auto undo = [&](Error why) -> Result<std::string> {
    if (!old_dir.empty()) (void)reattach(old_dir);
    return Fail(std::move(why));
  };

  // The move copies from the directory a start would open, which is the
  // open one.
  const std::string active = security::ActiveDataDir();
  if (!os::SameFile(*target, active)) {
    if (auto free = CheckNoOtherUsers(active, *target); !free) return undo(free.error());
  }
  if (auto moved = security::SetCustomDataDir(*target, true); !moved) return undo(moved.error());
  // The pointer names the new directory now: when it will not open, the
  // old one is not reopened and the next start tries the new one again.
  if (auto opened = reattach(*target); !opened) return Fail(opened.error());
  return *target;
}

Result<std::string> App::ChooseAndMigrateStorageDir() {
  auto chosen = ports_.dialogs->ChooseFolder(kChooseTitle);
  if (!chosen) return chosen;
  if (chosen->empty()) return std::string();  // cancelled
  return MigrateStorageDirTo(*chosen);
}

Result<std::string> App::ResetStorageToDefault() {
  const std::string def = security::DefaultDataDir();
  if (auto moved = MigrateStorageDirTo(def); !moved) return moved;
  // The move wrote a pointer to the default directory itself; without one
  // a start opens the default directory anyway.
  if (auto reset = security::ResetCustomDataDir(); !reset) return Fail(reset.error());
  return def;
}

Result<std::string> App::UseOneDriveStorage() {
  const std::string dir = security::DetectOneDriveDir();
  if (dir.empty()) return Fail(kNoOneDrive);
  return MigrateStorageDirTo(dir);
}

// ---- Backups ----

Result<std::string> App::CreateBackupNow() {
  Attached now = current();
  if (!now.store) return Fail(ErrStoreNotOpen());
  // The store writes the copy with VACUUM INTO while it stays open.
  auto store = now.store;
  return security::CreateBackupSnapshot(now.data_dir,
                                        [store](const std::string& path) { return store->BackupTo(path); });
}

Status App::RestoreBackupNow(const std::string& backup_dir) {
  if (current().data_dir.empty()) return Fail(ErrStoreNotOpen());  // no directory to restore into
  auto source = AbsoluteDir(backup_dir, kNoBackup, "备份目录");
  if (!source) return Fail(source.error());

  const std::string dir = detachForFileWork();
  if (auto free = store::CheckDatabaseUnused(dir); !free) {
    (void)reattach(dir);
    return free;
  }
  Status restored = security::RestoreBackupSnapshot(*source, dir);
  // The same directory again, whatever it now holds.
  Status reopened = reattach(dir);
  if (!restored) return restored;
  return reopened;
}

// ---- Compaction and the folder ----

Result<std::map<std::string, int64_t>> App::CompactDatabase() {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  auto sizes = store->CompactDatabase();
  if (!sizes) return Fail(sizes.error());
  return std::map<std::string, int64_t>{
      {"beforeBytes", sizes->before},
      {"afterBytes", sizes->after},
      // A database that grew meanwhile saved nothing, never a negative.
      {"savedBytes", std::max<int64_t>(0, sizes->before - sizes->after)},
  };
}

Status App::OpenDataFolder() {
  Attached now = current();
  if (!now.store) return Fail(ErrStoreNotOpen());
  // The file manager gets an absolute path: a relative one would be taken
  // from its own working directory, or as an option when it starts with "-".
  std::error_code ec;
  fs::path dir = fs::absolute(now.data_dir, ec);
  if (ec) return Fail("打开数据目录失败: " + ec.message());
  return ports_.launcher->OpenFolder(dir.lexically_normal().string());
}

}  // namespace corvane::app
