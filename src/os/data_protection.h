// Per-user data protection: small secrets sealed so that only the same user
// on the same computer can open them again.
//
// The seal is AES-256-GCM under a per-user key that lives in the user's own
// configuration folder, "<home>/.config/corvane/data-protection.key" (mode
// 0600 in a 0700 folder, made by the first protection), never inside a data
// directory: a data directory that is copied, backed up or synchronised to
// the cloud does not carry the key that opens it. The home folder is the one
// of the user's password-database entry (AccountHomeDir()), not HOME or
// XDG_CONFIG_HOME: every program of the user must find the same key, however
// it was started. A protected blob starts with a fixed magic prefix, so it
// can never be taken for plain key material.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace corvane::os {

// Wrapped when a blob does not open for this user: it was protected for
// another user or computer, or it is damaged or not a protected blob at all.
const Error& ErrNotProtectedForUser();

// The protected blob of data.
Result<std::string> ProtectForUser(std::string_view data);

// The data inside a blob. A blob that does not open wraps
// ErrNotProtectedForUser(); a per-user key that is missing or cannot be read
// is a plain error naming the key file, since the blob may well open once the
// key is back. It never makes a new key.
Result<std::string> UnprotectForUser(std::string_view blob);

// For tests only: when this environment variable holds an absolute path, the
// per-user key lives in that folder instead, so that tests (and the programs
// they start) never touch the real user's key. Nothing else sets it.
inline constexpr const char* kTestProtectionKeyDirVar = "CORVANE_TEST_DATA_PROTECTION_DIR";

// Path of the per-user key file ("" when the user's home folder is unknown).
std::string UserProtectionKeyPath();

}  // namespace corvane::os
