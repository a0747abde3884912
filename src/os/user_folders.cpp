/*
 * Looks up the user's folders afresh on each call, caching nothing, with the password database as
 * the last source for the home folder. An unknown folder is passed up as the empty text, so
 * callers test for empty, not for an error.
 */
#include "os/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "os/paths.h"

namespace corvane::os {

std::string GetEnv(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

std::string AccountHomeDir() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  while (true) {
    int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
    // ERANGE means the entry did not fit. From the 16384 fallback the buffer can double six times,
    // to 1048576 bytes; ERANGE at that size ends the search with the empty text.
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return {};
    // pw_dir points into buf, so it is copied into the returned string before buf is freed.
    return found->pw_dir;
  }
}

namespace {

// XDG base directories count only when absolute; a relative value is to be
// ignored as if unset.
std::string XdgDir(const char* var, std::string_view home_fallback) {
  std::string v = GetEnv(var);
  if (IsAbsolutePath(v)) return v;
  std::string home = HomeDir();
  if (home.empty()) return {};
  return JoinPath(home, home_fallback);
}

}  // namespace

std::string HomeDir() {
  if (std::string v = GetEnv("USERPROFILE"); !v.empty()) return v;
  if (std::string v = GetEnv("HOME"); !v.empty()) return v;
  return AccountHomeDir();
}

std::string AppDataDir() {
  if (std::string v = GetEnv("APPDATA"); !v.empty()) return v;
  return XdgDir("XDG_DATA_HOME", ".local/share");
}

std::string UserConfigDir() {
  std::string base = XdgDir("XDG_CONFIG_HOME", ".config");
  return base.empty() ? std::string() : JoinPath(base, "corvane");
}

std::string UserCacheDir() { return XdgDir("XDG_CACHE_HOME", ".cache"); }

}  // namespace corvane::os
