// Environment variables set for one test and put back afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Apply(it->first, it->second);
  }

  // Sets name to value, or unsets it when value is nullopt.
  ScopedEnv& Set(const std::string& name, std::optional<std::string> value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    Apply(name, value);
    return *this;
  }
  ScopedEnv& Unset(const std::string& name) { return Set(name, std::nullopt); }

  // Clears every variable that decides where user folders are, so a test
  // starts from nothing but what it sets.
  ScopedEnv& ClearUserFolders() {
    for (const char* v : {"CORVANE_STORAGE_DIR", "APPDATA", "USERPROFILE", "HOME", "XDG_DATA_HOME",
                          "XDG_CONFIG_HOME", "OneDriveCommercial", "OneDriveConsumer", "OneDrive"}) {
      Unset(v);
    }
    return *this;
  }

 private:
  static void Apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace corvane::testing
