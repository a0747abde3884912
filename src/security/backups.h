// Backup snapshots of a data directory: "backups/backup-YYYYMMDD-HHMMSS"
// folders holding a compact copy of the database and copies of the vault
// files. Snapshots are never pruned.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/error.h"

namespace corvane::security {

// Writes a complete copy of the open database to a path that does not exist
// yet (the store's BackupTo); it refuses to write over an existing file.
using DatabaseWriter = std::function<Status(const std::string& target_path)>;

// Full paths of the snapshots in "<data_dir>/backups", newest first; empty
// when there are none or the folder cannot be read.
std::vector<std::string> ListBackups(const std::string& data_dir);

// Makes a snapshot stamped with the local time and returns its folder. On
// any failure what this call created is removed again, so no partial
// snapshot is ever listed. A vault file that exists but cannot be copied is
// an error: a snapshot without the secrets would not restore the accounts.
Result<std::string> CreateBackupSnapshot(const std::string& data_dir, const DatabaseWriter& write_database);

// Puts a snapshot's database (and its vault files, where it holds them) in
// place in data_dir. Each file is copied beside its target, the database is
// checked to be a sound SQLite database, and only then renamed over the
// target: a failed restore leaves the old files whole. Call only while the
// store is closed.
Status RestoreBackupSnapshot(const std::string& snapshot_dir, const std::string& data_dir);

}  // namespace corvane::security
