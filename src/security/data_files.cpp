/*
 * Works on a data directory through its fixed file names: locking it, dropping database logs and
 * sweeping out stale temporary files.
 */
#include "security/data_files.h"

#include <dirent.h>

#include <memory>
#include <string>
#include <vector>

#include "os/paths.h"

namespace corvane::security {

Result<os::FileLock> LockVaultFiles(const std::string& dir) {
  return os::FileLock::Acquire(os::JoinPath(dir, kVaultLockFile));
}

Status DropDatabaseLog(const std::string& dir) {
  for (std::string_view name : {kDatabaseWalFile, kDatabaseShmFile}) {
    (void)os::RemoveIfExists(os::JoinPath(dir, name));
  }
  // Always Ok, so as a before_rename hook it cannot stop the rename.
  return Ok();
}

void RemoveLeftoverTempFiles(const std::string& dir) {
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> listing(::opendir(dir.c_str()));
  if (!listing) return;
  // Names are gathered first and removed after the listing ends, so the directory does not change
  // while readdir walks it.
  std::vector<std::string> leftovers;
  while (const dirent* e = ::readdir(listing.get())) {
    std::string_view target = os::TempFileTarget(e->d_name);
    for (std::string_view own : {kDatabaseFile, kVaultKeyFile, kVaultFile, kPointerFile}) {
      if (target == own) leftovers.emplace_back(e->d_name);
    }
  }
  for (const auto& name : leftovers) (void)os::RemoveIfExists(os::JoinPath(dir, name));
}

}  // namespace corvane::security
