#include "protocols/imap/fetch_items.h"

namespace corvane::protocols::imap {
namespace {

bool IsWord(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether line at i starts with lower_word (ASCII case-insensitive).
bool HasAt(std::string_view line, size_t i, std::string_view lower_word) {
  if (line.size() - i < lower_word.size()) return false;
  for (size_t k = 0; k < lower_word.size(); ++k) {
    if (Lower(line[i + k]) != lower_word[k]) return false;
  }
  return true;
}

// The position after keyword and its white space, for a keyword at a word
// boundary followed by at least one blank; npos when there is none from
// *from on. *from moves past the keyword found.
size_t NextKeyword(std::string_view line, std::string_view lower_word, size_t* from) {
  for (size_t i = *from; i + lower_word.size() <= line.size(); ++i) {
    if (Lower(line[i]) != lower_word[0] || !HasAt(line, i, lower_word)) continue;
    if (i > 0 && IsWord(line[i - 1])) continue;
    size_t j = i + lower_word.size();
    size_t k = j;
    while (k < line.size() && IsSpace(line[k])) ++k;
    if (k == j) continue;
    *from = i + 1;
    return k;
  }
  *from = line.size();
  return std::string_view::npos;
}

std::optional<std::string_view> FindNumberItem(std::string_view line, std::string_view lower_word) {
  size_t from = 0;
  for (;;) {
    size_t k = NextKeyword(line, lower_word, &from);
    if (k == std::string_view::npos) return std::nullopt;
    size_t end = k;
    while (end < line.size() && IsDigit(line[end])) ++end;
    if (end > k) return line.substr(k, end - k);
  }
}

}  // namespace

std::optional<std::string_view> FindUIDItem(std::string_view line) { return FindNumberItem(line, "uid"); }
std::optional<std::string_view> FindSizeItem(std::string_view line) { return FindNumberItem(line, "rfc822.size"); }

std::optional<std::string_view> FindFlagsItem(std::string_view line, size_t* pos) {
  for (;;) {
    size_t k = NextKeyword(line, "flags", pos);
    if (k == std::string_view::npos) return std::nullopt;
    if (k >= line.size() || line[k] != '(') continue;
    size_t close = line.find(')', k + 1);
    if (close == std::string_view::npos) {
      // No later item can close either; searching on from each would take
      // quadratic time on a line of unclosed items.
      *pos = line.size();
      return std::nullopt;
    }
    *pos = close + 1;
    return line.substr(k + 1, close - k - 1);
  }
}

bool ContainsFetch(std::string_view line) {
  for (size_t i = 0; i + 5 <= line.size(); ++i) {
    if (Lower(line[i]) == 'f' && HasAt(line, i, "fetch")) return true;
  }
  return false;
}

}  // namespace corvane::protocols::imap
