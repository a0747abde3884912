// Whole-file copies for moves, backups and restores.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "common/error.h"

namespace corvane::security {

namespace detail {

// Copies source onto target, created or truncated, and gives target the mode
// even when it existed already. Success means the bytes are on disk: the
// target is flushed and its close checked before the call returns.
Status copyFile(const std::string& source, const std::string& target, mode_t mode);

// Like copyFile, but target is replaced in one step: the copy is made in a
// temporary file beside it and renamed over it only when complete, so a
// failure leaves the old target untouched. before_rename, when given, runs on
// the finished temporary copy just before the rename and can veto it.
Status copyFileReplacing(const std::string& source, const std::string& target, mode_t mode,
                         const std::function<Status(const std::string& copy)>& before_rename = {});

}  // namespace detail

}  // namespace corvane::security
