// Applying a staged update: the swap that replaces a portable copy's programs
// after this process has exited and then starts the program again.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/context.h"
#include "common/error.h"

namespace corvane::services {

// This platform has no installer packages: every installer request ends with
// this error ("此平台不支持安装程序更新").
const Error& ErrInstallerUnsupported();

// Applies what StageUpdateWithProgress staged. For a portable folder it
// starts the swap (StartPortableSwap for the running program and this
// process); on success the caller quits at once, and the swap begins only
// after this process has ended. A non-portable path is
// ErrInstallerUnsupported.
Status ApplyStagedUpdate(const std::string& path, bool portable);

// Starts PosixSwapScript() detached for process pid, the unpacked folder
// staged_dir and the program at program_path (absolute), and returns the
// script's process id without waiting for it. Refused before anything starts:
// an empty path ("更新路径不能为空"), a staged folder without the main program
// ("更新文件不完整，缺少 corvane"), and a program folder this user cannot
// write ("程序目录不可写，无法替换更新: <folder>") where the swap could
// only fail.
Result<pid_t> StartPortableSwap(const std::string& staged_dir, const std::string& program_path, pid_t pid);

// Validates url (ValidateUpdateURL, its error returned); there is no
// installer to download and start on this platform, so a valid URL gives
// ErrInstallerUnsupported and an empty path.
Result<std::string> DownloadAndLaunchInstaller(const Context& ctx, std::string_view url, std::string_view sha256);

}  // namespace corvane::services
