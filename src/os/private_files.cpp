/*
 * Checks or creates files and folders in places where another user might have planted an entry.
 * Folders are examined with lstat, which sees a link and not its target. Files are opened first
 * and examined through the descriptor, so what was checked is also what gets read or written.
 */
#include "os/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane::os {

namespace {

Status CheckPrivateDir(const std::string& dir, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return Fail("unsafe folder " + dir + ": a symbolic link");
  if (!S_ISDIR(st.st_mode)) return std::unexpected(FileError("mkdir", dir, ENOTDIR));
  if (st.st_uid != ::geteuid()) return Fail("unsafe folder " + dir + ": owned by another user");
  // Only write bits count: 0755 passes, while 0775 has the group's 0020 and is refused.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Fail("unsafe folder " + dir + ": writable by others");
  return Ok();
}

}  // namespace

Status EnsurePrivateDir(const std::string& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(FileError("stat", dir, errno));
    if (Status made = MakeDirs(dir); !made) return made;
    // Looked at again even after a successful MakeDirs, which also accepts a folder, or a link to
    // one, that someone else put there meanwhile.
    if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(FileError("stat", dir, errno));
  }
  return CheckPrivateDir(dir, st);
}

Result<UniqueFd> CreateFileExclusive(const std::string& path, mode_t mode) {
  // unlink removes a link itself, never its target.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(FileError("remove", path, errno));
  // If an entry reappears after the unlink, O_EXCL makes the open fail instead of writing into it.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) return std::unexpected(FileError("create", path, errno));
  // The umask must not narrow (or the caller's mode widen) what is asked for.
  if (::fchmod(fd.get(), mode) != 0) return std::unexpected(FileError("chmod", path, errno));
  return fd;
}

Result<UniqueFd> OpenRegularNoFollow(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(FileError("open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(FileError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return Fail("open " + path + ": not a regular file");
  // O_NONBLOCK only kept a FIFO from blocking the open; reads block as usual.
  if (::fcntl(fd.get(), F_SETFL, 0) != 0) return std::unexpected(FileError("open", path, errno));
  return fd;
}

}  // namespace corvane::os
