/*
 * Works out which directory is in use and changes that choice by writing or removing one small
 * JSON file in the default directory. The answer is worked out afresh at each call from the
 * environment, that file and the user's folders, so nothing here has to be invalidated after a
 * change. A move copies first and writes the pointer last.
 */
#include "security/data_dir.h"

#include <functional>

#include "common/json.h"
#include "common/utf8.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/user_folders.h"
#include "security/copy_file.h"
#include "security/data_files.h"

namespace corvane::security {

using os::JoinPath;

namespace {

// A pointer file is one small object; anything much larger is not one.
constexpr size_t kMaxPointerBytes = 64 * 1024;

std::string StorageDirFromEnv() { return std::string(TrimSpace(os::GetEnv("CORVANE_STORAGE_DIR"))); }

// The custom directory the pointer file names, or "" when it names none.
std::string ReadPointer(const std::string& default_dir) {
  // A file that is missing, unreadable or malformed gives the same empty text as one that names
  // nothing, so the caller falls back to the default directory.
  auto text = os::ReadWholeFile(JoinPath(default_dir, kPointerFile), kMaxPointerBytes);
  if (!text) return {};
  auto doc = ParseJson(*text);
  if (!doc || !doc->is_object()) return {};
  auto it = doc->find("customDataDir");
  if (it == doc->end() || !it->is_string()) return {};
  // Written trimmed; trimmed again so a hand-edited file with stray blanks
  // names the folder that is created.
  return std::string(TrimSpace(it->get_ref<const std::string&>()));
}

}  // namespace

std::string DefaultDataDir() {
  if (std::string env = StorageDirFromEnv(); !env.empty()) return env;
  if (std::string appdata = os::AppDataDir(); !appdata.empty()) return JoinPath(appdata, "Corvane");
  return JoinPath(os::HomeDir(), ".corvane");
}

std::string ActiveDataDir() {
  // DefaultDataDir would return this same value; the separate branch exists to skip the pointer
  // file.
  if (std::string env = StorageDirFromEnv(); !env.empty()) {
    (void)os::MakeDirs(env);
    return env;
  }
  std::string def = DefaultDataDir();
  (void)os::MakeDirs(def);
  std::string custom = ReadPointer(def);
  if (custom.empty()) return def;
  (void)os::MakeDirs(custom);
  return custom;
}

std::string DetectOneDriveDir() {
  // The first variable that names an existing directory wins; one that is set but stale is passed
  // over.
  for (const char* var : {"OneDriveCommercial", "OneDriveConsumer", "OneDrive"}) {
    std::string v(TrimSpace(os::GetEnv(var)));
    if (!v.empty() && os::IsDirectory(v)) return JoinPath(v, "Corvane");
  }
  std::string home_onedrive = JoinPath(os::HomeDir(), "OneDrive");
  if (os::IsDirectory(home_onedrive)) return JoinPath(home_onedrive, "Corvane");
  return {};
}

Status SetCustomDataDir(const std::string& dir, bool copy_data) {
  std::string target(TrimSpace(dir));
  if (target.empty()) return Fail("存储路径不能为空");
  if (auto st = os::MakeDirs(target); !st) return st;
  std::string active = ActiveDataDir();

  if (copy_data && !os::SameFile(target, active)) {
    auto lock = LockVaultFiles(active);
    if (!lock) return std::unexpected(lock.error());
    for (std::string_view name : {kDatabaseFile, kVaultKeyFile, kVaultFile}) {
      std::string from = JoinPath(active, name);
      auto exists = os::PathExists(from);
      // Not being able to tell whether the file exists is an error, not an absence; otherwise the
      // move could leave it behind unnoticed.
      if (!exists) return std::unexpected(exists.error());
      if (!*exists) continue;  // the target's own file of that name stays
      std::function<Status(const std::string&)> before_rename;
      // Dropping the target's old log before the rename leaves no moment at which the new database
      // sits beside it.
      if (name == kDatabaseFile) before_rename = [&](const std::string&) { return DropDatabaseLog(target); };
      if (auto st = detail::copyFileReplacing(from, JoinPath(target, name), 0600, before_rename); !st) return st;
    }
  }

  std::string def = DefaultDataDir();
  if (auto st = os::MakeDirs(def); !st) return st;
  std::string pointer = "{\n  \"customDataDir\": ";
  // A raw quote or backslash in the path would break the document, and ReadPointer would then name
  // no directory at all.
  AppendJsonString(pointer, target);
  pointer += "\n}";
  return os::WriteFileAtomic(JoinPath(def, kPointerFile), pointer, 0600);
}

Status ResetCustomDataDir() {
  (void)os::RemoveIfExists(JoinPath(DefaultDataDir(), kPointerFile));
  return Ok();
}

}  // namespace corvane::security
