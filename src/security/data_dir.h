// Which directory holds the data of both programs, and moving it.
//
// The data directory holds the mail database with its write-ahead log, the
// vault files and the "backups" folder. A custom directory is remembered in
// "storage-pointer.json" inside the default directory. These functions hold
// no state and never open the store or the vault: the application closes the
// store before a move and opens it again afterwards.
#pragma once

#include <string>

#include "common/error.h"

namespace corvane::security {

// The trimmed CORVANE_STORAGE_DIR when not empty; else "Corvane" in the
// user's application-data folder; else ".corvane" in the home folder.
// Creates nothing, never fails.
std::string DefaultDataDir();

// The directory in use: CORVANE_STORAGE_DIR when set (pointer files are then
// not read), else the custom directory that the pointer file names, else the
// default directory. The returned directory is created; a creation error is
// left for the store to report when it opens there.
std::string ActiveDataDir();

// "Corvane" inside the user's OneDrive folder (from OneDriveCommercial,
// OneDriveConsumer or OneDrive, else "<home>/OneDrive"), or the empty text
// when there is no such folder. Creates nothing.
std::string DetectOneDriveDir();

// Makes dir the active directory from the next start on. With copy_data the
// database and the vault files are copied there first (each one replacing
// the target's file in one step); the first copy error is returned and the
// pointer file is then left as it was. Call only while the store is closed.
// "存储路径不能为空" when dir is blank.
Status SetCustomDataDir(const std::string& dir, bool copy_data);

// Forgets the custom directory. Always succeeds.
Status ResetCustomDataDir();

}  // namespace corvane::security
