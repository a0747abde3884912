// Child processes for tests: the aiosmtpd test server and the Python
// checks that read messages back with the standard library's email package.
// Debian's Python packages are only visible to /usr/bin/python3.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/json.h"

namespace corvane::testing {

inline constexpr const char* kSystemPython = "/usr/bin/python3";

struct ProcessOutput {
  int exit_code = -1;  // -1 when it did not end normally within the time limit
  std::string out;     // standard output
  std::string err;     // standard error
};

// Runs argv[0] (a path, no shell) with the arguments, waits at most timeout
// and returns what it wrote. A child that overruns is killed.
ProcessOutput RunProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A long-running child whose standard input is a pipe held open by this
// object: a child that watches its input for end of file stops by itself when
// the test program dies.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv with standard error sent to stderr_path and the
  // environment of this process with env ("NAME=value" each) laid over it.
  // False when it could not be started.
  bool Start(const std::vector<std::string>& argv, const std::string& stderr_path,
             const std::vector<std::string>& env = {});
  // The first line the child writes to standard output, without the line
  // end; empty when it ends or writes nothing within timeout.
  std::string ReadLine(std::chrono::milliseconds timeout);
  // Writes all of data to the child's standard input; false when the child
  // no longer reads it.
  bool Write(std::string_view data);
  // Closes the child's standard input (its end of input).
  void CloseInput();
  // Closes this end of the child's standard output: its writes then fail.
  void CloseOutput();
  // Waits for the child to end by itself and returns its exit status (-1
  // when it was killed by a signal or overran timeout, which kills it).
  int Wait(std::chrono::milliseconds timeout);
  // Sends SIGTERM, waits briefly, then SIGKILL.
  void Stop();
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string buffered_;
};

// Reads message bytes with Python's email package (aiosmtpd_inspect_message.py
// beside this file) and returns its JSON account of them: "defects",
// "headers" (unfolded and decoded), the part "tree" and the "addresses" of
// the address headers (display name and address each). An error names what
// went wrong with the run.
Result<Json> InspectMessageWithPython(std::string_view message);

}  // namespace corvane::testing
