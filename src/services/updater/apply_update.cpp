/*
 * Checks a staged update and hands it to a detached shell script that swaps the programs.
 * ApplyStagedUpdate supplies the running program's path and this process's ID, and
 * StartPortableSwap refuses bad paths before it launches anything. Installer requests end in one
 * shared error instead.
 */
#include "services/updater/apply_update.h"

#include <unistd.h>

#include "common/utf8.h"
#include "os/paths.h"
#include "os/process.h"
#include "services/updater/platform_names.h"
#include "services/updater/swap_script.h"
#include "services/updater/update_url.h"

namespace corvane::services {

namespace fs = corvane::os;

const Error& ErrInstallerUnsupported() {
  static const Error e("此平台不支持安装程序更新");
  return e;
}

Result<pid_t> StartPortableSwap(const std::string& staged_dir, const std::string& program_path, pid_t pid) {
  // Blank paths are caught first so that they get their own message instead of the absolute-path
  // one.
  for (const std::string* p : {&staged_dir, &program_path}) {
    if (TrimSpace(*p).empty()) return Fail("更新路径不能为空");
  }
  if (!fs::IsAbsolutePath(staged_dir) || !fs::IsAbsolutePath(program_path)) {
    return Fail("更新路径必须是绝对路径");
  }
  std::string main_program = fs::JoinPath(staged_dir, kMainProgramName);
  if (::access(main_program.c_str(), F_OK) != 0) {
    return Fail(std::string("更新文件不完整，缺少 ") + kMainProgramName);
  }
  std::string program_dir = fs::DirName(program_path);
  // The program is replaced by a rename inside its folder.
  if (::access(program_dir.c_str(), W_OK) != 0) return Fail("程序目录不可写，无法替换更新: " + program_dir);

  // After the script text, sh takes "corvane-update" as $0, pid as $1, staged_dir as $2,
  // program_dir as $3 and program_path as $4, so this order must match what the script reads.
  // Passing the paths as arguments keeps them out of the script text.
  return fs::StartDetached({"/bin/sh", "-c", std::string(PosixSwapScript()), "corvane-update", std::to_string(pid),
                            staged_dir, program_dir, program_path});
}

Status ApplyStagedUpdate(const std::string& path, bool portable) {
  if (!portable) return std::unexpected(ErrInstallerUnsupported());
  Result<std::string> program = fs::RunningProgramPath();
  if (!program) return std::unexpected(program.error());
  Result<pid_t> started = StartPortableSwap(path, *program, ::getpid());
  if (!started) return std::unexpected(started.error());
  return Ok();
}

Result<std::string> DownloadAndLaunchInstaller(const Context&, std::string_view url, std::string_view) {
  if (Status st = ValidateUpdateURL(url); !st) return std::unexpected(st.error());
  return std::unexpected(ErrInstallerUnsupported());
}

}  // namespace corvane::services
