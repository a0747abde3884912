// The Date header (RFC 5322 §3.3, with the obsolete forms of §4.3).
#pragma once

#include <optional>
#include <string_view>

#include "common/time.h"

namespace corvane::protocols::mime {

// Reads "[Day,] DD Mon YYYY HH:MM[:SS] zone": two-digit years (00-49 are
// 20xx), the obsolete zone names (UT, GMT, EST ... PDT, military letters),
// unknown zone names as UTC, and trailing comments such as "(CEST)". The
// result keeps the written offset. nullopt when the text is not a date.
std::optional<Time> ParseMessageDate(std::string_view text);

}  // namespace corvane::protocols::mime
