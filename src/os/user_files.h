// Files written where the user pointed a dialog: a saved attachment, an
// exported message. The folder is the user's, not ours, and what lies in it
// may have been planted by mail the user received (a link named like the
// attachment), so no step here ever follows a symbolic link in the final
// element or writes into a file it did not create itself.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/error.h"
#include "os/files.h"

namespace corvane::os {

// Wrapped by CreateNewFile's error when the name is taken (by anything: a
// file, a folder, a link, a dangling link).
const Error& ErrExist();

// A new file at path for writing (O_CREAT | O_EXCL | O_NOFOLLOW), given
// exactly mode. Never opens or replaces what is there.
Result<UniqueFd> CreateNewFile(const std::string& path, mode_t mode);

// Writes data as the file at path with mode: into a new file beside it
// (created exclusively, under a short name of its own), flushed
// and renamed over path. What was at path (a file the user chose to replace,
// or a link, never its target) is replaced in one step, and a failed write
// leaves it as it was.
Status ReplaceFile(const std::string& path, std::string_view data, mode_t mode);

}  // namespace corvane::os
