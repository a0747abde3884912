// The user's own folders, found the way a Linux desktop expects.
//
// The names follow the Windows facilities the rest of the system was written
// against: the application-data folder stands for APPDATA, the home folder for
// the user profile. The Windows variables are still honoured first, so a
// setup (or a test) that sets them gets exactly the folders it named.
#pragma once

#include <string>

namespace corvane::os {

// USERPROFILE when set, else HOME when set, else the home folder in the
// password database; the empty text when none is known.
std::string HomeDir();

// APPDATA when set (taken as it is), else XDG_DATA_HOME when set and
// absolute, else "<home>/.local/share"; the empty text when the home folder is
// unknown too.
std::string AppDataDir();

// The folder of this user's own settings that no data directory contains:
// "$XDG_CONFIG_HOME/corvane" when XDG_CONFIG_HOME is set and absolute, else
// "<home>/.config/corvane"; the empty text when the home folder is unknown.
// It is not created here. It follows the environment, as the desktop's own
// settings do; the data-protection key does not live here (see
// data_protection.h).
std::string UserConfigDir();

// The folder for this user's caches: "$XDG_CACHE_HOME" when set and absolute,
// else "<home>/.cache"; the empty text when the home folder is unknown. It is
// not created here.
std::string UserCacheDir();

// The home folder of this user's entry in the password database
// (getpwuid(getuid())), whatever the environment says; the empty text when
// there is no entry. Two programs of one user agree on it even when they were
// started with different environments (an assistant starting corvane-mcp
// with its own HOME or XDG_CONFIG_HOME).
std::string AccountHomeDir();

// The value of an environment variable, or the empty text.
std::string GetEnv(const char* name);

}  // namespace corvane::os
