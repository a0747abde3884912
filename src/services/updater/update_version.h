// Version texts of releases: which of two releases is newer, and which
// version texts may be staged.
#pragma once

#include <string_view>

#include "common/error.h"

namespace corvane::services {

// Whether (version, build) is newer than (current_version, current_build).
// Both versions are trimmed and lose one leading lower-case "v"; they are
// compared part by part at ".", over as many parts as the longer one has, each
// part read as a signed decimal integer (a missing part or one that is not a
// number counts 0); the first unequal part decides, and when every part is
// equal the larger build is newer. So "4.1" build 99 is newer than "4.1.0"
// build 47, and "4.1.x" equals "4.1.0".
bool IsNewerVersion(std::string_view version, int build, std::string_view current_version, int current_build);

// The trimmed version must be three dot-separated runs of ASCII digits; else
// "无效的更新版本号格式: %q" with the version as passed, quoted.
Status ValidateUpdateVersion(std::string_view version);

}  // namespace corvane::services
