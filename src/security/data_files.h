// Names of the files in a data directory, and the lock that the vault's
// writers share.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "os/files.h"

namespace corvane::security {

inline constexpr std::string_view kDatabaseFile = "corvane.db";
inline constexpr std::string_view kDatabaseWalFile = "corvane.db-wal";
inline constexpr std::string_view kDatabaseShmFile = "corvane.db-shm";
inline constexpr std::string_view kVaultKeyFile = "vault.key";
inline constexpr std::string_view kVaultFile = "vault.enc";
inline constexpr std::string_view kBackupsFolder = "backups";
inline constexpr std::string_view kPointerFile = "storage-pointer.json";

// Both programs hold this lock while they read-modify-write the vault files,
// and moves, backups and restores hold it while they copy them, so no one
// copies a half-made pair or writes over a change it never saw.
inline constexpr std::string_view kVaultLockFile = "vault.lock";

Result<os::FileLock> LockVaultFiles(const std::string& dir);

// Deletes the database's "-wal" and "-shm" files in dir (errors ignored), so
// that a database put in place next starts without a log: a log left by
// another database must never be applied to it. Called only once the new
// database is complete, so a failed copy keeps the old database whole.
Status DropDatabaseLog(const std::string& dir);

// Removes what a crash left of this program's replace-in-one-step writes in
// a data directory: files named "<name>.tmp-<12 hex digits>" (os::TempPathFor)
// for the database, the vault files and the pointer file. Files of any other
// name stay. The caller holds the vault lock, which every writer of these
// files holds too, so no write in progress loses its temporary file. Errors
// are ignored: a leftover costs only space.
void RemoveLeftoverTempFiles(const std::string& dir);

}  // namespace corvane::security
