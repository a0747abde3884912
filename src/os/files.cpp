/*
 * Wraps POSIX file calls so that a failure comes back as a value, and builds a crash-safe replace
 * out of them. A replace runs from a random temporary name through write, fsync and close to the
 * rename and a sync of the folder. That order matters: a rename ahead of the fsync could leave the
 * final name on incomplete data after a crash. Open descriptors sit in a UniqueFd, so early
 * returns close them.
 */
#include "os/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/random.h"
#include "os/paths.h"

namespace corvane::os {

const Error& ErrNotExist() {
  static const Error err("file does not exist");
  return err;
}

const Error& ErrFileTooLarge() {
  static const Error err("file too large");
  return err;
}

Error FileError(std::string_view op, std::string_view path, int errnum) {
  char buf[256];
  // This form of strerror_r returns the text's address, which may be a constant string and not
  // buf, so only the returned pointer is read.
  const char* sys = ::strerror_r(errnum, buf, sizeof buf);
  std::string text;
  text.append(op).append(" ").append(path).append(": ").append(sys);
  if (errnum == ENOENT) return Error::WithCause(std::move(text), ErrNotExist());
  return Error(std::move(text));
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.Release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

Status UniqueFd::Close(std::string_view path) {
  // Giving up ownership first keeps the destructor from closing the same number again, when it may
  // already belong to another file. A second Close finds -1 and returns Ok.
  int fd = Release();
  if (fd < 0) return Ok();
  // Linux releases the descriptor even when close reports an error, so it is
  // never retried.
  if (::close(fd) != 0) return std::unexpected(FileError("close", path, errno));
  return Ok();
}

Status MakeDirs(const std::string& dir) {
  std::string clean = CleanPath(dir);
  struct stat st {};
  if (::stat(clean.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return std::unexpected(FileError("mkdir", clean, ENOTDIR));
  }
  std::string parent = DirName(clean);
  // DirName returns "/" and "." unchanged, which ends the recursion. With only "/a" present,
  // "/a/b/c" goes up to "/a", gets Ok there, then makes "/a/b" and "/a/b/c" on the way back.
  if (parent != clean) {
    if (auto st2 = MakeDirs(parent); !st2) return st2;
  }
  if (::mkdir(clean.c_str(), 0700) != 0) {
    if (errno == EEXIST && IsDirectory(clean)) return Ok();  // made by someone else meanwhile
    return std::unexpected(FileError("mkdir", clean, errno));
  }
  if (::chmod(clean.c_str(), 0700) != 0) return std::unexpected(FileError("chmod", clean, errno));
  return Ok();
}

Result<std::string> ReadWholeFile(const std::string& path, size_t max_bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(FileError("open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(FileError("stat", path, errno));
  auto too_large = [&] {
    return std::unexpected(Error::WithCause("read " + path + ": file too large (limit " +
                                                std::to_string(max_bytes) + " bytes)",
                                            ErrFileTooLarge()));
  };
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > max_bytes) return too_large();
  std::string out;
  if (S_ISREG(st.st_mode)) out.reserve(static_cast<size_t>(st.st_size));
  char buf[16384];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(FileError("read", path, errno));
    }
    if (n == 0) break;
    // The size check above sees one moment only and skips pipes and devices, so the limit is
    // applied to the bytes read as well. out never exceeds max_bytes, so the subtraction cannot
    // wrap: with a limit of 4096 and 4000 bytes held, 96 more fit and 97 are refused.
    if (static_cast<size_t>(n) > max_bytes - out.size()) return too_large();
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Result<bool> PathExists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  // A link whose target is gone also gives ENOENT and counts as missing.
  if (errno == ENOENT) return false;
  return std::unexpected(FileError("stat", path, errno));
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status WriteAll(int fd, std::string_view data, std::string_view path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(FileError("write", path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

namespace {
constexpr std::string_view kTempInfix = ".tmp-";
constexpr size_t kTempRandomBytes = 6;
}  // namespace

std::string TempPathFor(const std::string& target) {
  return target + std::string(kTempInfix) + RandomHex(kTempRandomBytes);
}

std::string_view TempFileTarget(std::string_view file_name) {
  constexpr size_t kDigits = 2 * kTempRandomBytes;
  // The suffix takes 5 + 12 = 17 characters, so a name of 17 or fewer leaves no target in front of
  // it.
  if (file_name.size() <= kTempInfix.size() + kDigits) return {};
  std::string_view digits = file_name.substr(file_name.size() - kDigits);
  for (char c : digits) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
  }
  std::string_view head = file_name.substr(0, file_name.size() - kDigits);
  if (!head.ends_with(kTempInfix)) return {};
  // The result is a view into file_name's text and must not outlive it.
  return head.substr(0, head.size() - kTempInfix.size());
}

Status SyncDirectory(const std::string& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(FileError("open", dir, errno));
  // EINVAL is how fsync reports a descriptor that does not support syncing, so it is not counted
  // as a failure.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return std::unexpected(FileError("sync", dir, errno));
  return fd.Close(dir);
}

Status RenameReplacing(const std::string& path, const std::string& target) {
  if (::rename(path.c_str(), target.c_str()) != 0) {
    return std::unexpected(FileError("rename " + path, target, errno));
  }
  // By now target is already replaced, so an error from this call does not mean that the old
  // content is still there.
  return SyncDirectory(DirName(target));
}

Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  return WriteFileAtomicVia(TempPathFor(path), path, data, mode);
}

Status WriteFileAtomicVia(const std::string& tmp, const std::string& path, std::string_view data, mode_t mode) {
  // O_EXCL: never write into something already there, a link included.
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  // Returning before the cleanup below matters: a tmp that already existed belongs to someone else
  // and must not be unlinked.
  if (fd.get() < 0) return std::unexpected(FileError("open", tmp, errno));
  auto written = [&]() -> Status {
    if (::fchmod(fd.get(), mode) != 0) return std::unexpected(FileError("chmod", tmp, errno));
    if (auto st = WriteAll(fd.get(), data, tmp); !st) return st;
    if (::fsync(fd.get()) != 0) return std::unexpected(FileError("sync", tmp, errno));
    // Closed before the rename, so that a write error reported only by close still leaves path
    // untouched.
    if (auto st = fd.Close(tmp); !st) return st;
    return RenameReplacing(tmp, path);
  }();
  if (!written) {
    fd = UniqueFd();
    ::unlink(tmp.c_str());
  }
  return written;
}

Status RemoveIfExists(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(FileError("remove", path, errno));
  return Ok();
}

std::string FormatFileStamp(const Time& t) {
  CivilTime c = t.Civil();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
  return buf;
}

Result<std::string> SetAside(const std::string& path) {
  const std::string base = path + ".unusable-" + FormatFileStamp(Time::Now());
  // The stamp counts whole seconds, so two files set aside within one second want the same name;
  // the second gets "-2". After 1000 taken names the loop gives up with EEXIST.
  for (int n = 1; n <= 1000; ++n) {
    std::string target = n == 1 ? base : base + "-" + std::to_string(n);
    // link() fails instead of replacing an earlier set-aside file of the same
    // name; the original name is removed only once the copy is in place.
    if (::link(path.c_str(), target.c_str()) == 0) {
      if (::unlink(path.c_str()) != 0) return std::unexpected(FileError("remove", path, errno));
      if (auto st = SyncDirectory(DirName(path)); !st) return std::unexpected(st.error());
      return target;
    }
    if (errno == EEXIST) continue;
    if (errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV) {
      // File systems without hard links: check, then rename.
      if (auto exists = PathExists(target); exists && *exists) continue;
      if (::rename(path.c_str(), target.c_str()) != 0) {
        return std::unexpected(FileError("rename " + path, target, errno));
      }
      return target;
    }
    return std::unexpected(FileError("link " + path, target, errno));
  }
  return std::unexpected(FileError("rename", path, EEXIST));
}

Result<FileLock> FileLock::Acquire(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(FileError("open", path, errno));
  // The lock belongs to this one open of the file, so a thread that calls Acquire again while
  // holding the lock waits for itself forever. The lock file stays after release: if it were
  // removed, one process could hold the old file while another locks a new one.
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return std::unexpected(FileError("lock", path, errno));
  }
  return FileLock(std::move(fd));
}

}  // namespace corvane::os
