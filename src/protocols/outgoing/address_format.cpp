/*
 * Formats addresses for header lines, and takes forms such as "Name <addr>" apart into a bare
 * address and a name. ParseBareAddress does the checking; the formatters check nothing, so
 * addresses and names must be free of line breaks before they get there. NormalizeAddressList
 * prepares lists in that way.
 */
#include "protocols/outgoing/address_format.h"

#include "common/strings.h"
#include "common/utf8.h"
#include "protocols/outgoing/header_word.h"

namespace corvane::protocols::outgoing {

namespace {

// RFC 5322 section 3.2.3 atext.
bool IsAtext(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A phrase that may stand unquoted: atoms separated by blanks.
bool IsPlainPhrase(std::string_view name) {
  for (unsigned char c : name) {
    if (c == ' ' || c == '\t') continue;
    if (!IsAtext(c)) return false;
  }
  return true;
}

std::string Unquote(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::string(s);
  std::string out;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    // The bound keeps a backslash just before the closing quote as text; skipping it would copy
    // the closing quote into the name.
    if (s[i] == '\\' && i + 2 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

}  // namespace

std::string detail::formatMIMEAddr(std::string_view display_name, std::string_view address) {
  std::string_view name = TrimSpace(display_name);
  if (name.empty()) return std::string(address);
  std::string phrase;
  // This test comes first because non-ASCII bytes also fail IsPlainPhrase and would end up raw in
  // a quoted string. Of the ASCII names, "Bob Lee" stands as it is, while "Lee, Bob" is quoted,
  // since a bare comma would separate two addresses.
  if (NeedsEncodedWords(name)) {
    phrase = EncodeHeaderWord(name);
  } else if (IsPlainPhrase(name)) {
    phrase = std::string(name);
  } else {
    phrase = QuoteString(name);
  }
  return phrase + " <" + std::string(address) + ">";
}

std::string detail::formatMIMEAddrList(const std::vector<models::EmailAddress>& list) {
  std::string out;
  for (const auto& a : list) {
    std::string_view addr = TrimSpace(a.Address);
    if (addr.empty()) continue;
    // Testing out rather than the position avoids a stray separator after skipped entries.
    if (!out.empty()) out += ", ";
    out += detail::formatMIMEAddr(a.Name, addr);
  }
  return out;
}

Result<BareAddress> ParseBareAddress(std::string_view input, std::string_view field) {
  // Tested on the whole input, because the loop below sees only the addr-spec and not the display
  // name.
  if (HasLineBreakOrNul(input)) return Fail(LineBreakError(field));
  BareAddress out;
  std::string_view s = TrimSpace(input);
  // "Name <addr>": the addr-spec is what the last angle brackets enclose.
  size_t open = s.rfind('<');
  if (open != std::string_view::npos && s.back() == '>') {
    out.name = Unquote(TrimSpace(s.substr(0, open)));
    s = TrimSpace(s.substr(open + 1, s.size() - open - 2));
  }
  // Blank input and "Bob <>" both leave s empty and succeed with an empty address; the caller
  // decides whether that is an error.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return Fail(std::string(field) + "含有控制字符，已拒绝发送");
    if (c == ' ' || c == '<' || c == '>') {
      return Fail(std::string(field) + "不是有效的邮件地址: " + std::string(s));
    }
  }
  out.address = std::string(s);
  return out;
}

std::string LineBreakError(std::string_view field) {
  return std::string(field) + "含有回车、换行或空字符，已拒绝发送";
}

}  // namespace corvane::protocols::outgoing
