#include "platform/autostart.h"

#include <sys/stat.h>

#include "common/utf8.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/process.h"
#include "os/user_folders.h"

namespace corvane::platform {

namespace {

constexpr std::string_view kEntryName = "corvane.desktop";

}  // namespace

Result<std::string> DefaultAutoStartEntryPath() {
  // The user's settings folder of this program is "<config home>/corvane";
  // autostart entries live beside it in "<config home>/autostart".
  std::string config_dir = os::UserConfigDir();
  if (config_dir.empty()) return Fail("find autostart folder: the home folder is unknown");
  return os::JoinPath({os::DirName(config_dir), "autostart", kEntryName});
}

std::string QuoteDesktopExecArgument(std::string_view arg) {
  // Quoting rule of the Exec key: inside double quotes '"', '`', '$' and '\'
  // take a backslash; '%' starts a field code anywhere, so a literal one is
  // "%%".
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      quoted.push_back('\\');
      quoted.push_back(c);
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('"');
  // The value is a string of the key file as well, unescaped before the
  // quoting is undone: every backslash is written twice, and the control
  // characters a line cannot hold get their escapes.
  std::string out;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string AutoStartEntryText(std::string_view program_path) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Corvane\n"
         "Exec=" +
         QuoteDesktopExecArgument(program_path) +
         " --minimized\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

AutoStart::AutoStart() : program_path_(os::RunningProgramPath) {}

AutoStart::AutoStart(std::string entry_path, std::function<Result<std::string>()> program_path)
    : entry_path_(std::move(entry_path)), program_path_(std::move(program_path)) {}

Result<std::string> AutoStart::EntryPath() const {
  if (!entry_path_.empty()) return entry_path_;
  return DefaultAutoStartEntryPath();
}

bool AutoStart::Get() const {
  auto path = EntryPath();
  if (!path) return false;
  struct stat st {};
  return ::stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

Status AutoStart::Set(bool on) const {
  auto path = EntryPath();
  if (!path) return Fail(path.error(), "failed to open autostart folder");
  if (!on) {
    // Removing an absent entry succeeds; any other failure leaves the entry
    // in place and so is reported, never taken as off.
    if (auto st = os::RemoveIfExists(*path); !st) return Fail(st.error(), "failed to remove autostart entry");
    return Ok();
  }
  if (auto st = os::MakeDirs(os::DirName(*path)); !st) return Fail(st.error(), "failed to open autostart folder");
  auto program = program_path_();
  if (!program) return Fail(program.error());
  // Entry files are UTF-8 text: a reader drops a value that is not, and the
  // entry would silently start nothing.
  if (!utf8::Valid(*program)) return Fail("failed to write autostart entry: program path is not valid UTF-8");
  if (auto st = os::WriteFileAtomic(*path, AutoStartEntryText(*program), 0644); !st) {
    return Fail(st.error(), "failed to write autostart entry");
  }
  return Ok();
}

}  // namespace corvane::platform
