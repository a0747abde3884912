#include "security/data_files.h"

#include "os/paths.h"

namespace corvane::security {

Result<os::FileLock> LockVaultFiles(const std::string& dir) {
  return os::FileLock::Acquire(os::JoinPath(dir, kVaultLockFile));
}

Status DropDatabaseLog(const std::string& dir) {
  for (std::string_view name : {kDatabaseWalFile, kDatabaseShmFile}) {
    (void)os::RemoveIfExists(os::JoinPath(dir, name));
  }
  return Ok();
}

}  // namespace corvane::security
