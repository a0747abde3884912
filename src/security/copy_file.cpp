/*
 * Streams a file's bytes through a fixed buffer, either straight onto the target or by way of a
 * temporary sibling that a rename puts in place. The replacing form runs the plain copy, then the
 * caller's hook, then the rename, and a failure at one step skips those after it.
 */
#include "security/copy_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/files.h"

namespace corvane::security {

using os::FileError;
using os::UniqueFd;

Status detail::copyFile(const std::string& source, const std::string& target, mode_t mode) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return std::unexpected(FileError("open", source, errno));
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (out.get() < 0) return std::unexpected(FileError("open", target, errno));
  // open() applies the mode only to a new file and through the umask.
  if (::fchmod(out.get(), mode) != 0) return std::unexpected(FileError("chmod", target, errno));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0) {
      // A signal that arrives before any byte is read is no failure, so the read is tried again.
      if (errno == EINTR) continue;
      return std::unexpected(FileError("read", source, errno));
    }
    if (n == 0) break;
    if (auto st = os::WriteAll(out.get(), std::string_view(buf, static_cast<size_t>(n)), target); !st) {
      return st;
    }
  }
  if (::fsync(out.get()) != 0) return std::unexpected(FileError("sync", target, errno));
  return out.Close(target);
}

Status detail::copyFileReplacing(const std::string& source, const std::string& target, mode_t mode,
                                 const std::function<Status(const std::string& copy)>& before_rename) {
  std::string tmp = os::TempPathFor(target);
  Status st = detail::copyFile(source, tmp, mode);
  if (st && before_rename) st = before_rename(tmp);
  if (st) st = os::RenameReplacing(tmp, target);
  // A successful rename has already used up the temporary name; unlink's own result is ignored so
  // that st keeps the first error.
  if (!st) ::unlink(tmp.c_str());
  return st;
}

}  // namespace corvane::security
