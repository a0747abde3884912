// Files of one user in a folder only that user may change, opened so that a
// link planted in the folder is never followed: the updater's staging folder
// and what it downloads and unpacks there.
#pragma once

#include <sys/types.h>

#include <string>

#include "common/error.h"
#include "os/files.h"

namespace corvane::os {

// Makes dir with mode 0700 (missing parents too, each 0700), or accepts the
// existing one when it is a directory itself (not a symbolic link), owned by
// this user and writable by nobody else; otherwise an error naming why
// ("unsafe folder <dir>: a symbolic link").
Status EnsurePrivateDir(const std::string& dir);

// A new file for writing at path: an existing entry of that name (a file or
// a symbolic link, never what a link points to) is removed, then the file is
// created with O_EXCL and O_NOFOLLOW and given exactly mode.
Result<UniqueFd> CreateFileExclusive(const std::string& path, mode_t mode);

// An existing regular file opened for reading; a symbolic link in the final
// element is refused, not followed.
Result<UniqueFd> OpenRegularNoFollow(const std::string& path);

}  // namespace corvane::os
