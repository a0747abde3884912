/*
 * Encodes code points, walks and repairs UTF-8, and builds case mapping, trimming and quoting on
 * top. The functions that read whole characters step through the text with Decode, which returns a
 * length of at least 1 for non-empty input, so their loops always advance. A bad byte uses up just
 * that byte, and reading starts afresh at the next one. Case mapping and repair write such a byte
 * as U+FFFD, trimming stops at it, and quoting shows its hex value. Functions that return a view
 * point into the caller's text, which must outlive the result.
 */
#include "common/utf8.h"

#include <unicode/uchar.h>

namespace corvane::utf8 {

void Append(std::string& out, char32_t cp) {
  // Surrogates and values above U+10FFFF have no UTF-8 form. kInvalid falls in the second group,
  // so it too comes out as U+FFFD.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // The lead byte carries the top bits and each following byte six more: U+20AC becomes E2 82
    // AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool Valid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    auto [cp, len] = Decode(s.substr(i));
    if (cp == kInvalid) return false;
    i += len;
  }
  return true;
}

std::string Sanitize(std::string_view s) {
  if (Valid(s)) return std::string(s);
  std::string out;
  // Each bad byte grows from one byte to three, so the 8 spare bytes cover four of them before the
  // string has to grow.
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    auto [cp, len] = Decode(s.substr(i));
    if (cp == kInvalid) {
      Append(out, kReplacement);
      // Stepping one byte gives a good character right after a bad one its own turn: E2 followed
      // by "A" becomes U+FFFD and "A", while a cut-off E2 82 becomes two U+FFFD.
      i += 1;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

size_t Length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) i += Decode(s.substr(i)).second;
  return n;
}

std::string_view Prefix(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) i += Decode(s.substr(i)).second;
  return s.substr(0, i);
}

}  // namespace corvane::utf8

namespace corvane {

// Rebuilds s with f applied to each code point. The result may differ in byte length, since a
// mapped character can need more or fewer bytes than the original.
template <typename F>
static std::string MapRunes(std::string_view s, F&& f) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // The result is stored as a single byte, so f must map ASCII to ASCII, as both callers'
      // functions do.
      out.push_back(static_cast<char>(f(c)));
      ++i;
      continue;
    }
    auto [cp, len] = utf8::Decode(s.substr(i));
    if (cp == utf8::kInvalid) {
      utf8::Append(out, utf8::kReplacement);
      i += 1;
      continue;
    }
    utf8::Append(out, f(cp));
    i += len;
  }
  return out;
}

std::string ToLower(std::string_view s) {
  return MapRunes(s, [](char32_t cp) -> char32_t {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
  });
}

std::string ToUpper(std::string_view s) {
  return MapRunes(s, [](char32_t cp) -> char32_t {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
    return static_cast<char32_t>(u_toupper(static_cast<UChar32>(cp)));
  });
}

bool IsSpace(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= '\t' && cp <= '\r');
  // kInvalid is not a code point and must not reach ICU. Answering false also makes TrimSpace stop
  // at a bad byte and keep it.
  if (cp == utf8::kInvalid) return false;
  return u_isUWhiteSpace(static_cast<UChar32>(cp));
}

std::string_view TrimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    auto [cp, len] = utf8::Decode(s.substr(start));
    if (!IsSpace(cp)) break;
    start += len;
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last sequence.
    size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80 && end - b < 4) --b;
    auto [cp, len] = utf8::Decode(s.substr(b, end - b));
    // The decoded character must end exactly at end. For a space followed by a stray 0x80, the
    // step back lands on the space with length 1; without this test the stray byte would be
    // trimmed along with it.
    if (b + len != end || !IsSpace(cp)) break;
    end = b;
  }
  return s.substr(start, end - start);
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Bytes of multi-byte sequences lie outside A to Z, so they stay as they are and the length
    // does not change.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  // ASCII folding keeps the length, so texts of different sizes cannot match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace corvane

namespace corvane {

namespace {

bool IsGraphic(char32_t cp) {
  if (cp == ' ') return true;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_UPPERCASE_LETTER: case U_LOWERCASE_LETTER: case U_TITLECASE_LETTER: case U_MODIFIER_LETTER:
    case U_OTHER_LETTER: case U_NON_SPACING_MARK: case U_ENCLOSING_MARK: case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER: case U_LETTER_NUMBER: case U_OTHER_NUMBER: case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION: case U_START_PUNCTUATION: case U_END_PUNCTUATION: case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION: case U_OTHER_PUNCTUATION: case U_MATH_SYMBOL: case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL: case U_OTHER_SYMBOL:
      return true;
    default:
      return false;
  }
}

void AppendHex(std::string& out, uint32_t v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Goes from the highest digit to the lowest, which keeps leading zeros: 7 with two digits gives
  // "07". Bits above the requested digits are dropped.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

}  // namespace

std::string QuoteText(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    auto [cp, len] = utf8::Decode(s);
    if (cp == utf8::kInvalid) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[0]), 2);
      s.remove_prefix(1);
      continue;
    }
    // seq is taken before s moves on, so the original bytes can be copied without encoding them
    // again.
    std::string_view seq = s.substr(0, len);
    s.remove_prefix(len);
    // Each continue here goes on with the while loop, skipping the graphic test below.
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (IsGraphic(cp)) {
      out += seq;
    } else if (cp < 0x20 || cp == 0x7F) {
      out += "\\x";
      AppendHex(out, cp, 2);
    } else if (cp < 0x10000) {
      out += "\\u";
      AppendHex(out, cp, 4);
    } else {
      out += "\\U";
      AppendHex(out, cp, 8);
    }
  }
  out += '"';
  return out;
}

}  // namespace corvane
