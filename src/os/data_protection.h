// Per-user data protection: small secrets sealed so that only the same user
// on the same computer can open them again.
//
// The seal is AES-256-GCM under a per-user key that lives in the user's own
// configuration folder (UserConfigDir(), "data-protection.key", mode 0600 in a
// 0700 folder, made on first use), never inside a data directory: a data
// directory that is copied, backed up or synchronised to the cloud does not
// carry the key that opens it. A protected blob starts with a fixed magic
// prefix, so it can never be taken for plain key material.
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
// ErrNotProtectedForUser(); a per-user key that cannot be read is a plain
// error, since the blob may well open once the fault is gone.
Result<std::string> UnprotectForUser(std::string_view blob);

// Path of the per-user key file ("" when the user's folders are unknown).
std::string UserProtectionKeyPath();

}  // namespace corvane::os
