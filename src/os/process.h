// The running program and the processes it starts that must outlive it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "common/error.h"

namespace corvane::os {

// The absolute path of the running program's file (/proc/self/exe); an error
// when it cannot be read or the file has been deleted or replaced since.
Result<std::string> RunningProgramPath();

// Starts argv[0] (an absolute path) with argv in a session of its own, with
// standard input and output on /dev/null and no other inherited descriptor,
// so that it keeps running after this process has ended. Returns its
// process id; the caller may wait for it or leave it.
Result<pid_t> StartDetached(const std::vector<std::string>& argv);

}  // namespace corvane::os
