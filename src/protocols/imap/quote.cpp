/*
 * Prepares caller text for IMAP commands in two ways: the quoting functions alter text so that it
 * fits, while the Check functions reject it and leave it unchanged. CheckFlagList splits its input
 * and applies CheckFlag to each part.
 */
#include "protocols/imap/quote.h"

#include "common/strings.h"

namespace corvane::protocols::imap {

std::string StripCRLF(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '\0' && c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

// For example, a"b becomes "a\"b", and empty input becomes a pair of quotes.
std::string QuoteIMAP(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (char c : s) {
    if (c == '\0' || c == '\r' || c == '\n') continue;
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string UnescapeIMAPQuoted(std::string_view s) {
  return ReplaceAll(ReplaceAll(s, "\\\"", "\""), "\\\\", "\\");
}

Status CheckWireText(std::string_view s, std::string_view what) {
  if (HasLineBreakOrNul(s)) return Fail(std::string(what) + " contains CR, LF or NUL");
  return Ok();
}

Status CheckFlag(std::string_view flag) {
  std::string_view atom = flag;
  // One leading backslash marks a system flag, so "\Seen" is checked as "Seen". A lone backslash
  // leaves an empty atom and fails, and "\*" fails on the asterisk.
  if (!atom.empty() && atom.front() == '\\') atom.remove_prefix(1);
  bool ok = !atom.empty();
  for (unsigned char c : atom) {
    // atom-specials of RFC 3501 section 9, plus "]" (resp-specials) and
    // everything outside printable ASCII.
    if (c <= 0x20 || c >= 0x7F || c == '(' || c == ')' || c == '{' || c == '%' || c == '*' || c == '"' ||
        c == '\\' || c == ']') {
      ok = false;
      break;
    }
  }
  if (!ok) {
    if (HasLineBreakOrNul(flag)) return Fail("flag contains CR, LF or NUL");
    return Fail("invalid IMAP flag \"" + StripCRLF(flag) + "\"");
  }
  return Ok();
}

Status CheckFlagList(std::string_view flags) {
  if (HasLineBreakOrNul(flags)) return Fail("flag contains CR, LF or NUL");
  for (const auto& f : Split(flags, " ")) {
    // Repeated, leading or trailing spaces yield empty parts, which are skipped.
    if (f.empty()) continue;
    if (auto st = CheckFlag(f); !st) return st;
  }
  return Ok();
}

}  // namespace corvane::protocols::imap
