// Another process with a SQLite database open, as corvane-mcp keeps the mail
// database open while the desktop program runs: python3's sqlite3 module
// opens the file, reads from it (which, in WAL mode, leaves the connection
// holding its shared lock) and waits until the object goes away.
#pragma once

#include <sys/types.h>

#include <string>

namespace corvane::testing {

class DatabaseHolder {
 public:
  explicit DatabaseHolder(const std::string& db_path);
  // Ends the process (its standard input closes) and waits for it.
  ~DatabaseHolder();
  DatabaseHolder(const DatabaseHolder&) = delete;
  DatabaseHolder& operator=(const DatabaseHolder&) = delete;

  // Whether the process had the database open and read from it.
  bool holding() const { return holding_; }
  // What it wrote when it did not get there.
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  bool holding_ = false;
  std::string output_;
};

}  // namespace corvane::testing
