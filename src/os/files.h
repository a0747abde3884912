// File-system steps shared by the data directory, the backups and the vault.
//
// Errors carry the operation, the path and the system's text ("open
// /x/vault.key: Permission denied"), so they can be passed up unchanged; a
// missing file also wraps ErrNotExist(). Directories made here get mode 0700
// and files the mode the caller names, set explicitly rather than left to
// the umask.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/error.h"
#include "common/time.h"

namespace corvane::os {

// Wrapped by every error that reports a missing file or folder (ENOENT).
const Error& ErrNotExist();
// Wrapped by ReadWholeFile when the file is larger than its caller's limit.
const Error& ErrFileTooLarge();

// "<op> <path>: <system text>", wrapping ErrNotExist() for ENOENT.
Error FileError(std::string_view op, std::string_view path, int errnum);

// A descriptor closed when the object goes away.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.Release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  ~UniqueFd();
  int get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and reports the close error (a delayed write error can
  // surface only here).
  Status Close(std::string_view path);

 private:
  int fd_ = -1;
};

// Creates the directory and its missing parents, each new level with mode
// 0700. An existing directory is left as it is.
Status MakeDirs(const std::string& dir);

// The whole file; larger than max_bytes is an error wrapping ErrFileTooLarge.
Result<std::string> ReadWholeFile(const std::string& path, size_t max_bytes);

// Whether the path exists (not following a final symbolic link is not
// needed here: it is followed); an error other than ENOENT is returned.
Result<bool> PathExists(const std::string& path);
bool IsDirectory(const std::string& path);

// Writes all bytes to the descriptor, retrying short writes.
Status WriteAll(int fd, std::string_view data, std::string_view path);

// A fresh name beside target for writing its next version:
// "<target>.tmp-<12 lower-case hex digits>".
std::string TempPathFor(const std::string& target);
// The name of the file whose next version a file named file_name held, when
// file_name has TempPathFor's form ("vault.enc.tmp-0123456789ab" gives
// "vault.enc"); the empty text otherwise.
std::string_view TempFileTarget(std::string_view file_name);

// Replaces path in one step: the data goes into a uniquely named temporary
// file in the same folder with the given mode, is flushed to disk and renamed
// over path, and the folder is flushed so the rename survives a crash. A
// reader sees the old or the new content, never a mix.
Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode);
// The same with the temporary file named tmp (in path's folder), for a
// caller that needs a name of its own there; tmp must not exist.
Status WriteFileAtomicVia(const std::string& tmp, const std::string& path, std::string_view data, mode_t mode);

// Renames path over target and flushes the target's folder.
Status RenameReplacing(const std::string& path, const std::string& target);

// Deletes a file; a missing file is no error.
Status RemoveIfExists(const std::string& path);

Status SyncDirectory(const std::string& dir);

// YYYYMMDD-HHMMSS of t's civil fields.
std::string FormatFileStamp(const Time& t);

// Moves an unusable file out of the way instead of deleting it: renamed to
// "<path>.unusable-<local stamp>" (with "-2", "-3", ... when that name is
// taken). Returns the new name.
Result<std::string> SetAside(const std::string& path);

// An exclusive advisory lock on a lock file, released when the object goes
// away. Separate processes, and separate objects in one process, exclude
// each other.
class FileLock {
 public:
  // Creates the lock file (mode 0600) when missing and waits for the lock.
  static Result<FileLock> Acquire(const std::string& path);
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  ~FileLock() = default;  // closing the descriptor releases the lock

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace corvane::os
