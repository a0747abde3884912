// Smart highlights: one verification code, one courier tracking number and
// one money amount found in a message's subject and text.
//
// Pure text functions: they never fail, keep no state and may run from any
// number of tasks at once. The patterns use RE2's rules (\d, \s and \b are
// ASCII-only, so a CJK character next to a digit is a word boundary) and
// are compiled once, on first use, and only read afterwards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "models/records.h"

namespace corvane::services {

// The highlights in the order verification code, tracking number, amount,
// each kind at most once; empty when nothing is found. The search text is
// the subject, a line feed and the body's first 4000 characters (code
// points; each byte that is not valid UTF-8 counts as one and reads as
// U+FFFD). Each pattern's leftmost match counts, so the subject wins over
// the body.
std::vector<models::SmartHighlight> ExtractSmartHighlights(std::string_view subject, std::string_view body);

}  // namespace corvane::services
