// The scripts that replace a portable copy's programs once the running
// program has exited, then start it again.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace corvane::services {

// A path that goes into the Windows command script: empty after trimming is
// "更新路径不能为空"; one holding & | < > % ^ " or a line break is
// "更新路径包含不安全的批处理字符，已中止替换" (cmd would read them as syntax
// inside the script's set "NAME=value" lines).
Status ValidateBatchPath(std::string_view path);

// The Windows update-swap script ("corvane-portable-update-<pid>.cmd"),
// seventeen CRLF-ended lines: wait while the task list still shows pid, copy
// Corvane.exe (and corvane-mcp.exe when present) from staged_dir over
// program_dir, start program_path, remove staged_dir, delete itself. The three
// paths are checked with ValidateBatchPath first, in that order.
Result<std::string> WindowsSwapScript(int pid, std::string_view staged_dir, std::string_view program_dir,
                                      std::string_view program_path);

// The POSIX sh swap script. It takes everything as arguments and never puts
// them into its own text, so no path can change what it runs:
//   $1 the process to wait for, $2 the unpacked folder, $3 the program's
//   folder, $4 the program's path.
// It waits until the process has gone, replaces $4 by $2/corvane and, when
// present, $3/corvane-mcp by $2/corvane-mcp (each copied beside its target
// and renamed over it, so a failed copy leaves the old program whole), starts
// $4 detached, and removes $2. Started as: sh -c SCRIPT NAME $1 $2 $3 $4.
std::string_view PosixSwapScript();

}  // namespace corvane::services
