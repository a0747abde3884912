// Which role a listed folder plays, and the name it is shown with.
#pragma once

#include <string>
#include <string_view>

#include "models/records.h"

namespace corvane::protocols::imap {

// lower_flags: the LIST flags lower-cased; decoded_name: the name after
// modified UTF-7 decoding. Special-use flags (RFC 6154) win over names;
// names are matched only at the top level or under Gmail's parent.
models::FolderRole ClassifyFolderRole(std::string_view lower_flags, std::string_view decoded_name);
// The role's display name, or decoded_name for a custom folder.
std::string LocalizedFolderDisplay(const models::FolderRole& role, std::string_view decoded_name);

}  // namespace corvane::protocols::imap
