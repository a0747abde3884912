#include "os/user_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/random.h"
#include "os/paths.h"

namespace corvane::os {

const Error& ErrExist() {
  static const Error err("file exists");
  return err;
}

Result<UniqueFd> CreateNewFile(const std::string& path, mode_t mode) {
  // With O_EXCL, O_CREAT fails on any existing name, a symbolic link
  // included, whether or not it points anywhere.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) {
    int err = errno;
    if (err == EEXIST) return Fail(ErrExist(), "create " + path);
    return std::unexpected(FileError("create", path, err));
  }
  // The umask must not narrow (or the caller's mode widen) what is asked for.
  if (::fchmod(fd.get(), mode) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    return std::unexpected(FileError("chmod", path, err));
  }
  return fd;
}

Status ReplaceFile(const std::string& path, std::string_view data, mode_t mode) {
  // A short name of its own, so that a target name near the 255-byte limit
  // of a path element still leaves room for it.
  return WriteFileAtomicVia(JoinPath(DirName(path), ".corvane-" + RandomHex(6) + ".tmp"), path, data, mode);
}

}  // namespace corvane::os
