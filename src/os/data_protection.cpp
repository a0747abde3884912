#include "os/data_protection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/aes_gcm.h"
#include "common/random.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/user_folders.h"

namespace corvane::os {
namespace {

// Also authenticated as associated data, so a blob cannot be relabelled.
constexpr std::string_view kMagic = "CVNDP1";

Result<std::string> CreateUserKey(const std::string& path) {
  if (auto st = MakeDirs(DirName(path)); !st) return std::unexpected(st.error());
  std::string key = RandomBytes(aesgcm::kKeyBytes);
  std::string tmp = TempPathFor(path);
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(FileError("open", tmp, errno));
  auto made = [&]() -> Status {
    if (::fchmod(fd.get(), 0600) != 0) return std::unexpected(FileError("chmod", tmp, errno));
    if (auto st = WriteAll(fd.get(), key, tmp); !st) return st;
    if (::fsync(fd.get()) != 0) return std::unexpected(FileError("sync", tmp, errno));
    if (auto st = fd.Close(tmp); !st) return st;
    // link() never replaces: when another process made its key first, that
    // one wins and is used by both.
    if (::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
      return std::unexpected(FileError("link " + tmp, path, errno));
    }
    return SyncDirectory(DirName(path));
  }();
  fd = UniqueFd();
  ::unlink(tmp.c_str());
  if (!made) return std::unexpected(made.error());
  return ReadWholeFile(path, 4096);
}

enum class Missing { kCreate, kFail };

// The key file's content: made when missing (or an error saying so), an
// error when unreadable.
Result<std::string> ReadOrCreateUserKey(const std::string& path, Missing missing) {
  auto key = ReadWholeFile(path, 4096);
  if (!key && key.error().Is(ErrNotExist())) {
    // Opening a blob never makes a key: a new one could not open it, and the
    // blob's owner would take it for sealed by someone else and replace it.
    if (missing == Missing::kFail) return Fail(key.error(), "data protection key " + path + " is missing");
    key = CreateUserKey(path);
  }
  if (!key && key.error().Is(ErrFileTooLarge())) return std::string();  // damaged
  if (!key) return Fail(key.error(), "data protection key");
  return key;
}

Result<std::string> LoadUserKey(Missing missing) {
  std::string path = UserProtectionKeyPath();
  if (path.empty()) return Fail("data protection: the user's home folder is unknown");
  auto key = ReadOrCreateUserKey(path, missing);
  if (!key || key->size() == aesgcm::kKeyBytes) return key;
  // Damaged content: keep it for inspection and start over with a new key.
  // Blobs sealed under the old key then no longer open, which their owners
  // treat as protected for someone else. Under the lock, so that two
  // programs starting together agree on one new key.
  auto lock = FileLock::Acquire(path + ".lock");
  if (!lock) return Fail(lock.error(), "data protection key");
  key = ReadOrCreateUserKey(path, missing);
  if (!key || key->size() == aesgcm::kKeyBytes) return key;
  if (auto aside = SetAside(path); !aside) return Fail(aside.error(), "data protection key");
  key = ReadOrCreateUserKey(path, Missing::kCreate);
  if (key && key->size() != aesgcm::kKeyBytes) return Fail("data protection key " + path + ": unusable");
  return key;
}

}  // namespace

const Error& ErrNotProtectedForUser() {
  static const Error err("data is not protected for this user");
  return err;
}

std::string UserProtectionKeyPath() {
  if (std::string dir = GetEnv(kTestProtectionKeyDirVar); IsAbsolutePath(dir)) {
    return JoinPath(dir, "data-protection.key");
  }
  std::string home = AccountHomeDir();
  return home.empty() ? std::string() : JoinPath({home, ".config", "corvane", "data-protection.key"});
}

Result<std::string> ProtectForUser(std::string_view data) {
  auto key = LoadUserKey(Missing::kCreate);
  if (!key) return std::unexpected(key.error());
  auto sealed = aesgcm::Seal(*key, data, kMagic);
  if (!sealed) return std::unexpected(sealed.error());
  return std::string(kMagic) + *sealed;
}

Result<std::string> UnprotectForUser(std::string_view blob) {
  if (!blob.starts_with(kMagic)) return Fail(ErrNotProtectedForUser());
  auto key = LoadUserKey(Missing::kFail);
  if (!key) return std::unexpected(key.error());
  auto plain = aesgcm::Open(*key, blob.substr(kMagic.size()), kMagic);
  if (!plain) return Fail(ErrNotProtectedForUser());
  return std::move(*plain);
}

}  // namespace corvane::os
