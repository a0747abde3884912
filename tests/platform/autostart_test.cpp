/*
 * Checks the autostart desktop entry from its path and exact text up to a real launch by GLib. Two
 * table tests fix where the entry goes and how Exec is quoted; the others turn AutoStart on and
 * off and compare files and error texts. Most of them hand AutoStart an entry path and a function
 * returning the program path, which lets them fake a moved or missing program. Whatever is written
 * goes under a TempDir. WithoutRoot lets the permission checks work in a run as root too.
 */
#include "platform/autostart.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "os/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

TEST(AutoStartEntry, PathFollowsTheXdgConfigHome) {
  struct Case {
    const char* name;
    std::optional<std::string> xdg_config_home;
    std::string want;
  };
  // The XDG rules take only an absolute XDG_CONFIG_HOME. A relative one counts as unset, so
  // "rel/cfg" and no value at all both end in $HOME/.config.
  const Case cases[] = {
      {"absolute config home", "/cfg", "/cfg/autostart/corvane.desktop"},
      {"relative config home is ignored", "rel/cfg", "/home/u/.config/autostart/corvane.desktop"},
      {"no config home", std::nullopt, "/home/u/.config/autostart/corvane.desktop"},
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    env.ClearUserFolders().Set("HOME", "/home/u").Set("XDG_CONFIG_HOME", c.xdg_config_home);
    auto path = DefaultAutoStartEntryPath();
    ASSERT_TRUE(path.has_value()) << c.name << ": " << path.error().Text();
    EXPECT_EQ(*path, c.want) << c.name;
  }
}

TEST(AutoStartEntry, ExecArgumentQuoting) {
  struct Case {
    const char* path;
    const char* want;
  };
  // Two layers of escaping apply. Exec quoting puts a backslash before '"', '$', '`' and '\', then
  // the desktop file's string rules double each backslash: a"b becomes a\"b and then a\\"b, and a
  // single backslash ends up as four. Tab, newline and carriage return belong to the second layer
  // alone and get one backslash. '%' is doubled because "%u" would be a field code.
  const Case cases[] = {
      {"/usr/bin/corvane", R"("/usr/bin/corvane")"},
      {"/opt/My Apps/corvane", R"("/opt/My Apps/corvane")"},
      {R"(/a"b)", R"("/a\\"b")"},
      {"/a$HOME/x", R"("/a\\$HOME/x")"},
      {"/a`id`", R"("/a\\`id\\`")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {"/100%/x%u", R"("/100%%/x%%u")"},
      {"/a\tb\nc\rd", R"("/a\tb\nc\rd")"},
      {"/Programme/邮件", R"("/Programme/邮件")"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteDesktopExecArgument(c.path), c.want) << c.path;

  // --minimized stands outside the quotes, which makes it an argument of its own and not part of
  // the program's path.
  EXPECT_EQ(AutoStartEntryText("/opt/corvane"),
            "[Desktop Entry]\nType=Application\nName=Corvane\nExec=\"/opt/corvane\" --minimized\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
}

TEST(AutoStart, OnOffAndAMovedProgram) {
  TempDir tmp;
  ScopedEnv env;
  // Set before the AutoStart below is built, since that one takes the default path; otherwise the
  // test would work on the user's own entry.
  env.Set("XDG_CONFIG_HOME", (tmp / "config").string());
  const fs::path entry = tmp / "config" / "autostart" / "corvane.desktop";

  AutoStart autostart;  // the current user and the running program
  EXPECT_FALSE(autostart.Get());
  // Neither "config" nor "autostart" exists yet, so turning on has to create the folders as well.
  ASSERT_TRUE(autostart.Set(true).has_value());
  EXPECT_TRUE(autostart.Get());
  auto self = os::RunningProgramPath();
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(ReadFile(entry), AutoStartEntryText(*self));
  // Spells out the line without AutoStartEntryText, so the check does not rest on that function
  // alone. It holds as long as the test program's own path needs no escaping.
  EXPECT_NE(ReadFile(entry).find("\nExec=\"" + *self + "\" --minimized\n"), std::string::npos);

  // Turning on again after the program moved writes the new path.
  AutoStart moved(entry.string(), [] { return Result<std::string>("/new place/corvane"); });
  ASSERT_TRUE(moved.Set(true).has_value());
  EXPECT_EQ(ReadFile(entry), AutoStartEntryText("/new place/corvane"));
  EXPECT_TRUE(autostart.Get()) << "an entry for another copy counts as on";

  ASSERT_TRUE(autostart.Set(false).has_value());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(autostart.Get());
  EXPECT_TRUE(autostart.Set(false).has_value()) << "turning off twice succeeds";
  // directory_iterator throws for a missing folder, so this also shows that turning off removes
  // the entry but keeps the folder.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(entry.parent_path()), {}), std::vector<fs::path>{})
      << "no temporary file is left behind";
}

TEST(AutoStart, OnlyANonEmptyFileIsOn) {
  TempDir tmp;
  const fs::path entry = tmp / "corvane.desktop";
  // The program path here is "/x" while the last entry below names another program: Get goes by
  // the file and its content, not by the path in Exec.
  AutoStart autostart(entry.string(), [] { return Result<std::string>("/x"); });
  WriteFile(entry, "");
  EXPECT_FALSE(autostart.Get()) << "an empty file";
  fs::remove(entry);
  fs::create_directory(entry);
  EXPECT_FALSE(autostart.Get()) << "a folder";
  fs::remove(entry);
  WriteFile(entry, "[Desktop Entry]\nExec=/elsewhere/corvane\n");
  EXPECT_TRUE(autostart.Get()) << "any entry with content";
}

TEST(AutoStart, ProgramPathErrorsAreReturned) {
  TempDir tmp;
  // The callback's error must come back word for word, without the "failed to write autostart
  // entry" prefix that the second case expects.
  AutoStart no_program((tmp / "a" / "corvane.desktop").string(),
                       [] { return Result<std::string>(std::unexpected(Error("find running program: gone"))); });
  auto st = no_program.Set(true);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "find running program: gone");

  // The byte 0xff cannot occur in UTF-8, and a desktop entry is UTF-8 text. The Get afterwards
  // shows that the refused path left no entry that counts as on.
  AutoStart bad_bytes((tmp / "b" / "corvane.desktop").string(), [] { return Result<std::string>("/opt/\xff/x"); });
  st = bad_bytes.Set(true);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "failed to write autostart entry: program path is not valid UTF-8");
  EXPECT_FALSE(bad_bytes.Get());
}

// The session's own reader starts the entry: GLib's desktop-entry launcher
// (what GNOME, Xfce and others use for autostart) runs a program whose path
// holds blanks, quotes, '$', '`' and a backslash, with the flag. ('%' is
// written "%%" as the quoting table shows; GLib checks that the program
// exists before it turns "%%" back into '%', so it refuses such an entry.)
TEST(AutoStart, TheDesktopLauncherRunsTheEntry) {
  TempDir tmp;
  // Holds a blank, '"', '$', '`' and '\' in one name, so a slip in either escaping layer sends the
  // launcher to a path that does not exist.
  const fs::path dir = tmp / R"(My "Apps" $HOME `x` back\slash)";
  fs::create_directories(dir);
  const fs::path program = dir / "cor vane";
  const fs::path out = tmp / "args.txt";
  // printf repeats its format for each argument, so the file gets the script's own path on the
  // first line and one line for each argument after it. A path split at a blank would show up as
  // extra lines.
  WriteFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$CORVANE_AUTOSTART_TEST_OUT\"\n");
  fs::permissions(program, fs::perms::owner_all);
  ScopedEnv env;
  // The launched script inherits this variable and learns from it where to write, so it must be
  // set before the launch.
  env.Set("CORVANE_AUTOSTART_TEST_OUT", out.string());

  const fs::path entry = tmp / "autostart" / "corvane.desktop";
  AutoStart autostart(entry.string(), [&] { return Result<std::string>(program.string()); });
  ASSERT_TRUE(autostart.Set(true).has_value());

  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  ASSERT_NE(info, nullptr) << "GLib does not accept the entry:\n" << ReadFile(entry);
  GPid pid = 0;
  GError* error = nullptr;
  // This variant takes spawn flags and a pid callback. G_SPAWN_DO_NOT_REAP_CHILD leaves the child
  // for the waitpid below, which needs its exit status. A lambda that is to serve as a C callback
  // cannot capture, so pid is passed as the user data.
  gboolean launched = g_desktop_app_info_launch_uris_as_manager(
      info, nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
      [](GDesktopAppInfo*, GPid p, gpointer data) { *static_cast<GPid*>(data) = p; }, &pid, &error);
  // Released before the assertions, since a failing ASSERT leaves the test at once.
  g_object_unref(info);
  ASSERT_TRUE(launched) << error->message;
  ASSERT_GT(pid, 0);
  int status = 0;
  // Waits until the script has ended; without this the output file could be missing or half
  // written when it is read.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile(out), program.string() + "\n--minimized\n");
}

// Runs fn where folder permissions bind: as root in a child that has given
// up root for the nobody account, else here. Returns fn's lines.
std::vector<std::string> WithoutRoot(const std::function<std::vector<std::string>()>& fn) {
  // Root passes folder permission checks, so read-only folders would not stop it. Any other user
  // can run fn directly.
  if (::geteuid() != 0) return fn();
  // The child's memory is separate after fork, so its lines come back as text through this pipe.
  int fds[2];
  if (::pipe(fds) != 0) return {"pipe failed"};
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string text;
    // The group goes first: once setuid has given up root, the process may no longer change its
    // group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
      text = "could not drop root\n";
    } else {
      for (const std::string& line : fn()) text += line + "\n";
    }
    ssize_t ignored = ::write(fds[1], text.data(), text.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent's copy of the write end has to be closed by now, because read reports the end only
  // when no write end is left open.
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  std::vector<std::string> lines;
  size_t start = 0;
  // Cuts the text at each newline, so "a\nb\n" gives "a" and "b", and a tail without a newline is
  // dropped. fn's lines must not contain newlines themselves, or they would come back as several.
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  return lines;
}

TEST(AutoStart, FolderErrorsNameTheReason) {
  TempDir tmp;
  // In a run as root the child becomes another user, who needs read and execute rights here to
  // reach the folders below.
  fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  // Mode 0555: names in the folder can be looked up, but nothing can be created or removed there,
  // whatever the modes of the files inside.
  const auto read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  auto program = [] { return Result<std::string>("/opt/corvane"); };

  // A config folder where no autostart folder can be made.
  const fs::path no_folder = tmp / "ro-config";
  fs::create_directory(no_folder);
  fs::permissions(no_folder, read_only);
  // An autostart folder where no entry can be written or removed.
  const fs::path ro_autostart = tmp / "ro-autostart";
  fs::create_directory(ro_autostart);
  // Written before the folder becomes read-only, as it could not be created afterwards without
  // root.
  WriteFile(ro_autostart / "corvane.desktop", AutoStartEntryText("/opt/corvane"));
  fs::permissions(ro_autostart, read_only);
  const fs::path empty_ro = tmp / "ro-empty";
  fs::create_directory(empty_ro);
  fs::permissions(empty_ro, read_only);

  // Collects texts instead of asserting, because a failed expectation in the forked child would
  // not reach this process.
  auto lines = WithoutRoot([&] {
    std::vector<std::string> out;
    auto text = [](const Status& st) { return st ? std::string("ok") : st.error().Text(); };
    out.push_back(text(AutoStart((no_folder / "autostart" / "corvane.desktop").string(), program).Set(true)));
    out.push_back(text(AutoStart((empty_ro / "corvane.desktop").string(), program).Set(true)));
    AutoStart kept((ro_autostart / "corvane.desktop").string(), program);
    out.push_back(text(kept.Set(false)));
    out.push_back(kept.Get() ? "still on" : "off");
    return out;
  });
  // Checked before the lines are indexed: if the pipe or the change of user fails, there is just
  // one line, and the message prints it.
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "failed to open autostart folder: mkdir " + (no_folder / "autostart").string() +
                          ": Permission denied");
  // Only the folder and the reason are compared; the name of the file opened inside it is left
  // free.
  EXPECT_TRUE(lines[1].starts_with("failed to write autostart entry: open " + empty_ro.string() + "/")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with(": Permission denied")) << lines[1];
  EXPECT_EQ(lines[2], "failed to remove autostart entry: remove " + (ro_autostart / "corvane.desktop").string() +
                          ": Permission denied");
  EXPECT_EQ(lines[3], "still on") << "a failed removal is never reported as off";

  // A file where the autostart folder should be.
  fs::create_directory(tmp / "file-config");
  WriteFile(tmp / "file-config" / "autostart", "x");
  // What stands in the way is a file, not a permission, so root fails here as well and WithoutRoot
  // is not needed.
  auto st = AutoStart((tmp / "file-config" / "autostart" / "corvane.desktop").string(), program).Set(true);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(),
            "failed to open autostart folder: mkdir " + (tmp / "file-config" / "autostart").string() +
                ": Not a directory");
}

}  // namespace
}  // namespace corvane::platform
