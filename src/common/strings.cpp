/*
 * Splits, joins, replaces, trims and searches text byte by byte, treating only ASCII specially, so
 * UTF-8 sequences pass through as plain bytes.
 */
#include "common/strings.h"

#include "common/utf8.h"

namespace corvane {

std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  // An empty separator would match at start again and again without advancing, so the whole text
  // is returned as one part. Otherwise n matches give n + 1 parts: "a,,b" yields "a", "" and "b".
  if (sep.empty()) {
    out.emplace_back(s);
    return out;
  }
  size_t start = 0;
  while (true) {
    size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, p - start));
    start = p + sep.size();
  }
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(sep);
    out += parts[i];
  }
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t start = 0;
  while (true) {
    size_t p = s.find(from, start);
    if (p == std::string_view::npos) break;
    out.append(s.substr(start, p - start)).append(to);
    // The search resumes in s after the match, so text inserted from to is not searched again.
    start = p + from.size();
  }
  out.append(s.substr(start));
  return out;
}

std::string_view TrimASCII(std::string_view s) {
  auto sp = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  size_t b = 0, e = s.size();
  while (b < e && sp(s[b])) ++b;
  while (e > b && sp(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool ContainsFoldASCII(std::string_view haystack, std::string_view needle) {
  return ToLowerASCII(haystack).find(ToLowerASCII(needle)) != std::string::npos;
}

bool HasLineBreakOrNul(std::string_view s) {
  // The explicit length 3 keeps the NUL in the set; a view built from the literal alone would end
  // before it.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace corvane
