#include "app/file_names.h"

#include "common/utf8.h"

namespace corvane::app {
namespace {

// Without the number a taken name may get, a proposed name fits this.
constexpr size_t kNameBudgetBytes = kMaxFileNameBytes - kMaxNumberSuffixBytes;
// An extension longer than this is part of the name, not something to keep.
constexpr size_t kMaxKeptExtensionBytes = 32;

bool IsReplaced(unsigned char c) {
  // Characters that Windows refuses in names, the two separators, and
  // control characters (a NUL ends the name at the system call; the others
  // garble what file managers and terminals show).
  switch (c) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return c < 0x20 || c == 0x7F;
  }
}

std::string_view TrimDotsAndBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == '.' || s.front() == ' ')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.remove_suffix(1);
  return s;
}

// The longest prefix of s (whole code points; s is valid UTF-8) with at
// most max_cps code points and max_bytes bytes.
std::string_view CutToFit(std::string_view s, size_t max_cps, size_t max_bytes) {
  size_t bytes = 0;
  size_t cps = 0;
  while (bytes < s.size() && cps < max_cps) {
    size_t len = utf8::Decode(s.substr(bytes)).second;
    if (len == 0 || bytes + len > max_bytes) break;
    bytes += len;
    ++cps;
  }
  return s.substr(0, bytes);
}

}  // namespace

std::string sanitizeFilename(std::string_view name, std::string_view fallback) {
  const std::string clean = utf8::Sanitize(name);
  std::string replaced(TrimSpace(clean));
  for (char& c : replaced) {
    if (IsReplaced(static_cast<unsigned char>(c))) c = '_';
  }
  std::string_view trimmed = TrimDotsAndBlanks(replaced);
  if (trimmed.empty()) return std::string(fallback);
  if (utf8::Length(trimmed) <= kMaxFileNameCodePoints && trimmed.size() <= kNameBudgetBytes) {
    return std::string(trimmed);
  }

  NameParts parts = SplitExtension(trimmed);
  if (parts.base.empty() || parts.extension.size() > kMaxKeptExtensionBytes) {
    parts.base = std::string(trimmed);
    parts.extension.clear();
  }
  const size_t ext_cps = utf8::Length(parts.extension);
  std::string_view base = CutToFit(parts.base, kMaxFileNameCodePoints - ext_cps, kNameBudgetBytes - parts.extension.size());
  // The cut may end the base in a blank or dot, which Windows drops from a
  // name's end and which would stand oddly before the extension.
  while (!base.empty() && (base.back() == '.' || base.back() == ' ')) base.remove_suffix(1);
  return std::string(base) + parts.extension;
}

NameParts SplitExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string NumberedName(const NameParts& parts, int n) {
  return parts.base + " (" + std::to_string(n) + ")" + parts.extension;
}

}  // namespace corvane::app
