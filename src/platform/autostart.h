// Start at login, kept in one place only: the user's XDG autostart entry
// "$XDG_CONFIG_HOME/autostart/corvane.desktop" (XDG_CONFIG_HOME when it is
// an absolute path, else "$HOME/.config", else the home folder of the
// password database). Session managers start every entry found there.
//
// On, the entry starts the running program hidden in the tray:
//   Exec="<full path of the running program>" --minimized
// with the path quoted by the Desktop Entry rules. Off, the file does not
// exist. Whether it is on is read from the file each time, never remembered:
// the file exists and is not empty. An entry pointing at another copy of the
// program also counts as on.
//
// Both operations hold no state and may be called from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace corvane::platform {

// The path of the autostart entry for the current user, resolved now.
Result<std::string> DefaultAutoStartEntryPath();

// One argument of an Exec line as the Desktop Entry rules write it: in
// double quotes, with '"', '`', '$' and '\' escaped by a backslash and '%'
// doubled; the whole then escaped as a string value ('\' doubled, tab, line
// feed and carriage return as \t, \n, \r).
std::string QuoteDesktopExecArgument(std::string_view arg);

// The whole entry file that starts program_path with "--minimized".
std::string AutoStartEntryText(std::string_view program_path);

class AutoStart {
 public:
  // The current user's entry and the running program.
  AutoStart();
  // A fixed entry path and a way to find the program (tests).
  AutoStart(std::string entry_path, std::function<Result<std::string>()> program_path);

  // True when the entry exists and is not empty; false on any failure.
  bool Get() const;

  // Writes the entry (atomically, replacing an older one, so a moved program
  // is found at its new path) or removes it. Removing an absent entry
  // succeeds. Errors: "failed to open autostart folder: <reason>",
  // "failed to write autostart entry: <reason>", "failed to remove autostart
  // entry: <reason>", or the error of finding the program's path.
  Status Set(bool on) const;

 private:
  Result<std::string> EntryPath() const;

  std::string entry_path_;  // empty: resolved at each call
  std::function<Result<std::string>()> program_path_;
};

}  // namespace corvane::platform
