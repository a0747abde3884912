// ChildTest: this test program started again as another process, running one
// case with variables of its own in its environment: the other program on
// the same files (corvane-mcp beside the desktop program). The parent reads
// what the case prints, line by line, and writes lines to its standard
// input; closing that input is the case's sign to finish.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

class ChildTest {
 public:
  // test: "Suite.Case"; env: "NAME=value" entries added to this process's
  // environment.
  ChildTest(const std::string& test, const std::vector<std::string>& env);
  // Closes its input and waits for it.
  ~ChildTest();
  ChildTest(const ChildTest&) = delete;
  ChildTest& operator=(const ChildTest&) = delete;

  bool started() const { return pid_ > 0; }
  // The next line the case prints that starts with prefix (GoogleTest's own
  // lines come between); nullopt at its end or after the deadline.
  std::optional<std::string> ReadLine(const std::string& prefix, std::chrono::milliseconds deadline);
  bool WriteLine(const std::string& line);
  void CloseInput();
  // Closes its input, waits for it to end and answers whether it exited
  // with 0 (a failed case exits with 1).
  bool Finish();

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string pending_;
  std::optional<bool> exited_ok_;
};

}  // namespace corvane::testing
