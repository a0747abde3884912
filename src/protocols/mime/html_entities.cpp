/*
 * Turns HTML character references into UTF-8 text. UnescapeHTML copies the stretches between
 * ampersands and hands each "&" to ReadCharacterReference, which appends the replacement to the
 * same output string and answers how many input bytes it took. Numeric references end in
 * AppendNumericReference, named ones in a map over the included table. An answer of 0 means
 * nothing was appended, so the caller writes the "&" itself and moves on by one byte.
 */
#include "protocols/mime/html_entities.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "common/utf8.h"
#include "protocols/mime/hex_digit.h"

namespace corvane::protocols::mime {

namespace {

struct Entity {
  std::string_view name;
  std::string_view text;
};

constexpr Entity kEntities[] = {
#include "protocols/mime/html_entities_table.inc"
};

// The longest name that HTML5 accepts without a final ";" ("frac34").
constexpr size_t kLongestBareName = 6;

// By name: a large body holds a reference every few dozen bytes, and a
// binary search of the 2,231 names compared a dozen of them each time.
const Entity* Find(std::string_view name) {
  // Built on the first call and kept; its keys are views into kEntities, which lives as long as
  // the program.
  static const std::unordered_map<std::string_view, const Entity*> by_name = [] {
    std::unordered_map<std::string_view, const Entity*> m;
    m.reserve(std::size(kEntities));
    for (const Entity& e : kEntities) m.emplace(e.name, &e);
    return m;
  }();
  auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

// HTML5 §13.2.5.80: numeric references to C1 controls mean Windows-1252.
constexpr std::array<char32_t, 32> kC1{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

void AppendNumericReference(uint32_t cp, std::string& out) {
  char32_t c = cp;
  // 0x80 reads entry 0 (U+20AC) and 0x9F reads entry 31 (U+0178).
  if (cp >= 0x80 && cp <= 0x9F) c = kC1[cp - 0x80];
  else if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) c = utf8::kReplacement;
  utf8::Append(out, c);
}

size_t ReadCharacterReference(std::string_view s, std::string& out) {
  if (s.size() < 2) return 0;
  if (s[1] == '#') {
    size_t i = 2;
    bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
    if (hex) ++i;
    size_t digits_start = i;
    NumericReferenceValue value(hex);
    while (i < s.size() && value.Add(s[i])) ++i;
    if (i == digits_start) return 0;
    if (i < s.size() && s[i] == ';') ++i;
    AppendNumericReference(value.cp(), out);
    return i;
  }
  size_t i = 1;
  while (i < s.size() && IsAlnum(s[i])) ++i;
  if (i == 1) return 0;
  if (i < s.size() && s[i] == ';') {
    // The length i takes in the final ";", so the key has it too: for "&lt;" i is 3 and the key is
    // "lt;".
    if (const Entity* e = Find(s.substr(1, i))) {
      out.append(e->text);
      return i + 1;
    }
  }
  // Legacy names without ";": the longest one that is a prefix.
  size_t max_len = std::min(i - 1, kLongestBareName);
  // "&notit;" has no entry of its own, so lengths 5, 4 and 3 are tried until "not" matches; 4
  // bytes are used and "it;" stays as text.
  for (size_t len = max_len; len >= 2; --len) {
    if (const Entity* e = Find(s.substr(1, len))) {
      out.append(e->text);
      return len + 1;
    }
  }
  return 0;
}

std::string UnescapeHTML(std::string_view s) {
  size_t amp = s.find('&');
  if (amp == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  out.append(s.substr(0, amp));
  size_t i = amp;
  while (i < s.size()) {
    if (s[i] != '&') {
      const void* next = std::memchr(s.data() + i, '&', s.size() - i);
      size_t stop = next ? static_cast<size_t>(static_cast<const char*>(next) - s.data()) : s.size();
      out.append(s.substr(i, stop - i));
      i = stop;
      continue;
    }
    size_t used = ReadCharacterReference(s.substr(i), out);
    if (used == 0) {
      out.push_back('&');
      ++i;
    } else {
      // The appended text is not read again, so "&amp;lt;" becomes "&lt;" and not "<".
      i += used;
    }
  }
  return out;
}

}  // namespace corvane::protocols::mime
