/*
 * Produces the text of the two scripts that finish a portable update once the program has exited:
 * wait for the process, copy the staged programs into place, start the program and remove the
 * staged folder. The Windows text has its values written into it, so the paths are checked before
 * the first line is built. The POSIX text is one constant that takes its values as positional
 * arguments. Neither function saves or runs anything; the caller gets only text.
 */
#include "services/updater/swap_script.h"

#include "common/utf8.h"

namespace corvane::services {

Status ValidateBatchPath(std::string_view path) {
  if (TrimSpace(path).empty()) return Fail("更新路径不能为空");
  if (path.find_first_of("&|<>%^\"\r\n") != std::string_view::npos) {
    return Fail("更新路径包含不安全的批处理字符，已中止替换");
  }
  return Ok();
}

Result<std::string> WindowsSwapScript(int pid, std::string_view staged_dir, std::string_view program_dir,
                                      std::string_view program_path) {
  for (std::string_view p : {staged_dir, program_dir, program_path}) {
    if (Status st = ValidateBatchPath(p); !st) return std::unexpected(st.error());
  }
  std::string s;
  auto line = [&s](std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    s.append(a).append(b).append(c).append("\r\n");
  };
  line("@echo off");
  line("setlocal");
  line("set \"PID=", std::to_string(pid), "\"");
  line("set \"SRC=", staged_dir, "\"");
  line("set \"DST=", program_dir, "\"");
  line("set \"EXE=", program_path, "\"");
  line(":waitloop");
  // find sets errorlevel 0 while the process is still listed, so the "if not errorlevel 1" block
  // loops, and the copying below starts only once find matches nothing.
  line("tasklist /FI \"PID eq %PID%\" 2>NUL | find /I \"%PID%\" >NUL");
  line("if not errorlevel 1 (");
  line("  ping -n 1 -w 300 127.0.0.1 >NUL");
  line("  goto waitloop");
  line(")");
  line("copy /Y \"%SRC%\\Corvane.exe\" \"%DST%\\Corvane.exe\" >NUL");
  line("if exist \"%SRC%\\corvane-mcp.exe\" copy /Y \"%SRC%\\corvane-mcp.exe\" \"%DST%\\corvane-mcp.exe\" >NUL");
  line("start \"\" \"%EXE%\"");
  line("rmdir /S /Q \"%SRC%\" >NUL 2>&1");
  // %~f0 is the script's own full path. This stays the last line because cmd reads a batch file
  // piece by piece while running it.
  line("del \"%~f0\" >NUL 2>&1");
  return s;
}

std::string_view PosixSwapScript() {
  // kill -0 tells whether the process still exists; the copy goes to a name
  // beside the target first because a running program's file cannot be
  // written (ETXTBSY), only replaced by a rename.
  static constexpr std::string_view kScript = R"sh(pid=$1 src=$2 dst=$3 exe=$4
while kill -0 "$pid" 2>/dev/null; do
  sleep 0.3
done
replace() {
  tmp="$2.update-$$"
  if cp -f -- "$1" "$tmp" && chmod 755 -- "$tmp" && mv -f -- "$tmp" "$2"; then
    return 0
  fi
  rm -f -- "$tmp"
  return 1
}
replace "$src/corvane" "$exe"
if [ -f "$src/corvane-mcp" ]; then
  replace "$src/corvane-mcp" "$dst/corvane-mcp"
fi
"$exe" </dev/null >/dev/null 2>&1 &
rm -rf -- "$src"
)sh";
  return kScript;
}

}  // namespace corvane::services
