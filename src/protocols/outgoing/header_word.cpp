#include "protocols/outgoing/header_word.h"

#include "common/base64.h"
#include "common/utf8.h"

namespace corvane::protocols::outgoing {

namespace {

constexpr std::string_view kWordPrefix = "=?utf-8?b?";
constexpr std::string_view kWordSuffix = "?=";
// RFC 2047 section 2: an encoded word is at most 75 characters. With the
// 12 characters of prefix and suffix that leaves 63, so 15 Base64 quads, which
// carry 45 bytes.
constexpr size_t kMaxWordBytes = (75 - 12) / 4 * 3;
constexpr size_t kFoldWidth = 78;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A fold goes before the last blank of a run, so that every continuation
// line holds more than white space: RFC 5322 does not let a folded line be
// blank only, and some readers take such a line for the end of the header.
bool IsFoldPoint(std::string_view line, size_t i) {
  return IsBlank(line[i]) && i + 1 < line.size() && !IsBlank(line[i + 1]);
}

}  // namespace

bool NeedsEncodedWords(std::string_view text) {
  for (unsigned char c : text) {
    if (c == '\t') continue;
    if (c < 0x20 || c > 0x7E) return true;
  }
  return false;
}

std::string EncodeHeaderWord(std::string_view text) {
  if (!NeedsEncodedWords(text)) return std::string(text);
  const std::string clean = utf8::Sanitize(text);
  std::string out;
  size_t start = 0;
  while (start < clean.size()) {
    size_t end = start;
    while (end < clean.size()) {
      auto [cp, len] = utf8::Decode(std::string_view(clean).substr(end));
      if (len == 0) len = 1;
      if (end + len - start > kMaxWordBytes) break;
      end += len;
    }
    if (!out.empty()) out += ' ';
    out += kWordPrefix;
    out += base64::Encode(std::string_view(clean).substr(start, end - start));
    out += kWordSuffix;
    start = end;
  }
  return out;
}

std::string QuoteString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string FoldHeaderLine(std::string_view line) {
  if (line.size() <= kFoldWidth) return std::string(line);
  std::string out;
  // The first blank after "Name:" is where the value begins; folding never
  // happens before it, so the field name stays on the first line.
  size_t colon = line.find(':');
  size_t line_start = 0;
  size_t search_from = colon == std::string_view::npos ? 0 : colon + 2;
  while (line.size() - line_start > kFoldWidth) {
    // The last blank that keeps this line within the width, or else the first
    // blank after it (an over-long word cannot be broken).
    size_t limit = line_start + kFoldWidth;
    size_t cut = std::string_view::npos;
    for (size_t i = search_from; i <= limit && i < line.size(); ++i) {
      if (IsFoldPoint(line, i)) cut = i;
    }
    if (cut == std::string_view::npos) {
      for (size_t i = std::max(search_from, limit); i < line.size() && cut == std::string_view::npos; ++i) {
        if (IsFoldPoint(line, i)) cut = i;
      }
      if (cut == std::string_view::npos) break;
    }
    out.append(line.substr(line_start, cut - line_start));
    out += "\r\n";
    line_start = cut;
    search_from = cut + 1;
  }
  out.append(line.substr(line_start));
  return out;
}

}  // namespace corvane::protocols::outgoing
