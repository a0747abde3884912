// UTF-8 decoding and Unicode text helpers.
//
// Invalid input never throws: a byte that does not start a valid sequence
// decodes as kInvalid with length 1, and the text functions below write it as
// U+FFFD. Case mapping and the White_Space property come from ICU's tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::utf8 {

inline constexpr char32_t kInvalid = 0xFFFFFFFF;
inline constexpr char32_t kReplacement = 0xFFFD;

// The first code point of s and its length in bytes; (kInvalid, 1) for a bad
// sequence (overlong, surrogate, above U+10FFFF or cut short); (kInvalid, 0)
// for empty input. Inline: the text functions call it once per character.
inline std::pair<char32_t, size_t> Decode(std::string_view s) {
  if (s.empty()) return {kInvalid, 0};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  unsigned char c = p[0];
  if (c < 0x80) return {c, 1};
  size_t len;
  char32_t cp;
  char32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return {kInvalid, 1};
  }
  if (s.size() < len) return {kInvalid, 1};
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return {kInvalid, 1};
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kInvalid, 1};
  return {cp, len};
}

void Append(std::string& out, char32_t cp);
bool Valid(std::string_view s);
// s with every invalid byte replaced by U+FFFD.
std::string Sanitize(std::string_view s);
// Number of code points (an invalid byte counts as one).
size_t Length(std::string_view s);
// The first n code points of s (whole sequences only).
std::string_view Prefix(std::string_view s, size_t n);

}  // namespace corvane::utf8

namespace corvane {

// Unicode simple lower and upper case of every code point.
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);
// Whether the code point has the Unicode White_Space property.
bool IsSpace(char32_t cp);
// s without leading and trailing White_Space characters.
std::string_view TrimSpace(std::string_view s);
// Lower-cases ASCII letters only.
std::string ToLowerASCII(std::string_view s);
bool EqualFoldASCII(std::string_view a, std::string_view b);

// s in double quotes for an error message, readable whatever it holds: quotes
// and backslashes escaped, \a \b \f \n \r \t \v for those controls, other
// bytes below 0x20 and 0x7F and every invalid byte as \xNN, code points that
// are not graphic (not a letter, mark, number, punctuation or symbol, and not
// the ASCII space) as \uNNNN or \UNNNNNNNN; everything else as it is. The form
// is the one Go's strconv.Quote writes.
std::string QuoteText(std::string_view s);

}  // namespace corvane
