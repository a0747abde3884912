// A folder under the system's temporary directory (or under parent), removed
// with its content when the object goes away.
#pragma once

#include <filesystem>
#include <string>

namespace corvane::testing {

class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::filesystem::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes a whole file (created or replaced).
void WriteFile(const std::filesystem::path& p, std::string_view data);
std::string ReadFile(const std::filesystem::path& p);

}  // namespace corvane::testing
