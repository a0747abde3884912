// HTML character references (named and numeric) as HTML5 reads them in text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocols/mime/hex_digit.h"

namespace corvane::protocols::mime {

// Replaces every character reference with its characters: the full HTML5
// named table (the legacy names such as "&amp" also without ";", taking the
// longest name that matches), "&#NNN;" and "&#xHH;" with the HTML5 fix-ups
// (0 and values outside Unicode or in the surrogate range become U+FFFD,
// 0x80-0x9F are read as Windows-1252). Anything else stays as written.
std::string UnescapeHTML(std::string_view s);

// The reference at s[0] == '&' as UnescapeHTML reads it: appends its text to
// out and answers the bytes it takes, or 0 when none starts there. A named
// reference takes at most 33 bytes after the "&".
size_t ReadCharacterReference(std::string_view s, std::string& out);

// The value of "&#...;" as its digits come: above U+10FFFF it stops
// growing (the reference then reads as U+FFFD).
class NumericReferenceValue {
 public:
  explicit NumericReferenceValue(bool hex) : hex_(hex) {}
  // Takes one more character; false when it is not a digit.
  bool Add(char c) {
    int d = hex_ ? HexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (d < 0) return false;
    if (cp_ <= 0x10FFFF) cp_ = cp_ * (hex_ ? 16 : 10) + static_cast<uint32_t>(d);
    return true;
  }
  uint32_t cp() const { return cp_; }

 private:
  bool hex_;
  uint32_t cp_ = 0;
};

// The character a numeric reference of value cp stands for, with the HTML5
// fix-ups, appended to out.
void AppendNumericReference(uint32_t cp, std::string& out);

}  // namespace corvane::protocols::mime
