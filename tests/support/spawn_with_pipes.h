// Starting a process for a test with its standard input and output on pipes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace corvane::testing {

struct PipedProcess {
  pid_t pid = -1;  // -1: it did not start, and no pipe is open
  int stdin_fd = -1;
  int stdout_fd = -1;
};

// Starts argv[0] (looked up on PATH unless it holds a '/') with `extra_env`
// ("NAME=value") before this process's environment. Its standard error goes
// to the output pipe too when stderr_too, else stays this process's. The
// caller closes both pipes and waits for the process.
PipedProcess SpawnWithPipes(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {},
                            bool stderr_too = false);

}  // namespace corvane::testing
