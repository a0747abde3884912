// HTML character references (named and numeric) as HTML5 reads them in text.
#pragma once

#include <string>
#include <string_view>

namespace corvane::protocols::mime {

// Replaces every character reference with its characters: the full HTML5
// named table (the legacy names such as "&amp" also without ";", taking the
// longest name that matches), "&#NNN;" and "&#xHH;" with the HTML5 fix-ups
// (0 and values outside Unicode or in the surrogate range become U+FFFD,
// 0x80-0x9F are read as Windows-1252). Anything else stays as written.
std::string UnescapeHTML(std::string_view s);

}  // namespace corvane::protocols::mime
