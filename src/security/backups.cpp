#include "security/backups.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "common/time.h"
#include "os/files.h"
#include "os/paths.h"
#include "security/copy_file.h"
#include "security/data_files.h"
#include "store/sqlite/database.h"

namespace corvane::security {

using os::JoinPath;

namespace {

constexpr std::string_view kSnapshotPrefix = "backup-";

// PRAGMA quick_check: structure and page-level checks without the slower
// index cross-checks of integrity_check; enough to refuse a torn or foreign
// file before it replaces a working database.
Status CheckDatabase(const std::string& path) {
  auto fail = [&](std::string why) {
    return Fail("backup database " + os::BaseName(path) + " is not a sound SQLite database: " + why);
  };
  // SQLite takes an empty file for an empty database and checks it "ok";
  // restoring one would wipe every account and message.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(os::FileError("stat", path, errno));
  if (st.st_size == 0) return fail("empty file");
  auto db = store::sqlite::Database::Open(path);
  if (!db) return fail(db.error().Text());
  auto stmt = db->Prepare("PRAGMA quick_check");
  if (!stmt) return fail(stmt.error().Text());
  auto row = stmt->Step();
  if (!row) return fail(row.error().Text());
  const std::string verdict = *row ? stmt->Text(0) : "no verdict";
  if (verdict != "ok") return fail(verdict);
  return Ok();
}

void RemoveSqliteLeftovers(const std::string& db_path) {
  (void)os::RemoveIfExists(db_path + "-wal");
  (void)os::RemoveIfExists(db_path + "-shm");
  (void)os::RemoveIfExists(db_path + "-journal");
}

}  // namespace

std::vector<std::string> ListBackups(const std::string& data_dir) {
  std::vector<std::string> out;
  std::string folder = JoinPath(data_dir, kBackupsFolder);
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
  if (!dir) return out;
  while (dirent* e = ::readdir(dir.get())) {
    std::string_view name = e->d_name;
    if (!name.starts_with(kSnapshotPrefix)) continue;
    std::string path = JoinPath(folder, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    out.push_back(std::move(path));
  }
  std::sort(out.begin(), out.end(), std::greater<>());
  return out;
}

Result<std::string> CreateBackupSnapshot(const std::string& data_dir, const DatabaseWriter& write_database) {
  std::string backups = JoinPath(data_dir, kBackupsFolder);
  if (auto st = os::MakeDirs(backups); !st) return std::unexpected(st.error());
  std::string folder = JoinPath(backups, std::string(kSnapshotPrefix) + os::FormatFileStamp(Time::Now()));

  // Two snapshots in one second share the folder; the second then fails in
  // the database writer and must not touch what the first one made.
  bool made_folder = false;
  if (::mkdir(folder.c_str(), 0700) == 0) {
    made_folder = true;
    if (::chmod(folder.c_str(), 0700) != 0) {
      Error err = os::FileError("chmod", folder, errno);
      ::rmdir(folder.c_str());
      return std::unexpected(err);
    }
  } else if (errno != EEXIST || !os::IsDirectory(folder)) {
    return std::unexpected(os::FileError("mkdir", folder, errno));
  }

  std::vector<std::string> made_files;
  auto undo = [&](const Error& err) -> Result<std::string> {
    if (made_folder) {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    } else {
      for (const auto& f : made_files) (void)os::RemoveIfExists(f);
    }
    return std::unexpected(err);
  };
  // Remembers a file this call is about to create, unless it is already there.
  auto claim = [&](const std::string& path) -> Status {
    auto exists = os::PathExists(path);
    if (!exists) return std::unexpected(exists.error());
    if (!*exists) made_files.push_back(path);
    return Ok();
  };

  std::string db = JoinPath(folder, kDatabaseFile);
  if (auto st = claim(db); !st) return undo(st.error());
  if (auto st = write_database(db); !st) return undo(st.error());

  auto lock = LockVaultFiles(data_dir);
  if (!lock) return undo(lock.error());
  for (std::string_view name : {kVaultKeyFile, kVaultFile}) {
    std::string from = JoinPath(data_dir, name);
    auto exists = os::PathExists(from);
    if (!exists) return undo(exists.error());
    if (!*exists) continue;
    std::string to = JoinPath(folder, name);
    if (auto st = claim(to); !st) return undo(st.error());
    if (auto st = detail::copyFile(from, to, 0600); !st) return undo(st.error());
  }
  return folder;
}

Status RestoreBackupSnapshot(const std::string& snapshot_dir, const std::string& data_dir) {
  std::string source_db = JoinPath(snapshot_dir, kDatabaseFile);
  struct stat st {};
  if (::stat(source_db.c_str(), &st) != 0) {
    Error cause = os::FileError("stat", source_db, errno);
    return std::unexpected(Error::WithCause("备份目录缺少 corvane.db: " + cause.Text(), cause));
  }
  if (auto made = os::MakeDirs(data_dir); !made) return made;
  // Held for the database too: a vault opened meanwhile (by the other
  // program) clears leftover temporary files, and must not take this copy
  // for one.
  auto lock = LockVaultFiles(data_dir);
  if (!lock) return std::unexpected(lock.error());

  Status db_restored = detail::copyFileReplacing(
      source_db, JoinPath(data_dir, kDatabaseFile), 0600, [&](const std::string& copy) -> Status {
        Status sound = CheckDatabase(copy);
        RemoveSqliteLeftovers(copy);
        if (!sound) return sound;
        // The restored database starts without a log.
        return DropDatabaseLog(data_dir);
      });
  if (!db_restored) return db_restored;

  // A snapshot without vault files leaves the current ones in place.
  for (std::string_view name : {kVaultKeyFile, kVaultFile}) {
    std::string from = JoinPath(snapshot_dir, name);
    auto exists = os::PathExists(from);
    if (!exists) return std::unexpected(exists.error());
    if (!*exists) continue;
    if (auto copied = detail::copyFileReplacing(from, JoinPath(data_dir, name), 0600); !copied) return copied;
  }
  return Ok();
}

}  // namespace corvane::security
