#include "security/data_files.h"

#include "platform/paths.h"

namespace corvane::security {

Result<platform::FileLock> LockVaultFiles(const std::string& dir) {
  return platform::FileLock::Acquire(platform::JoinPath(dir, kVaultLockFile));
}

Status DropDatabaseLog(const std::string& dir) {
  for (std::string_view name : {kDatabaseWalFile, kDatabaseShmFile}) {
    (void)platform::RemoveIfExists(platform::JoinPath(dir, name));
  }
  return Ok();
}

}  // namespace corvane::security
