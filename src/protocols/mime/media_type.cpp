/*
 * Parses a Content-Type style value into a lower-cased type and a list of parameters.
 * ParseMediaType first checks the part before the first ";", then scans the rest into raw name and
 * value pairs. When no name holds a "*", those pairs are the result, less duplicates. Otherwise
 * they are sorted into plain, single extended and numbered forms, and one value per base name is
 * put together, in the order the names first appeared. Malformed input does not throw away what
 * was read before it; the valid and params_valid flags report it.
 */
#include "protocols/mime/media_type.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>

#include "common/strings.h"
#include "common/utf8.h"
#include "protocols/mime/charset.h"
#include "protocols/mime/hex_digit.h"

namespace corvane::protocols::mime {

namespace {

// RFC 2045 token: printable US-ASCII except blank and tspecials.
bool IsTokenByte(char c) {
  // Bytes from 0x80 up fail the range check as unsigned values. "*", "'" and "%" do count as token
  // bytes, so a name like "filename*0*" is read in one piece.
  auto u = static_cast<unsigned char>(c);
  if (u <= 32 || u >= 127) return false;
  switch (c) {
    case '(': case ')': case '<': case '>': case '@': case ',': case ';': case ':':
    case '\\': case '"': case '/': case '[': case ']': case '?': case '=':
      return false;
    default:
      return true;
  }
}

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), IsTokenByte);
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both hex digits must be there; a "%" without them is kept as written, so "50%" stays "50%"
    // and "%41" becomes "A".
    if (s[i] == '%' && i + 2 < s.size() && HexDigitValue(s[i + 1]) >= 0 && HexDigitValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigitValue(s[i + 1]) * 16 + HexDigitValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

struct Section {
  std::string value;
  bool extended;
};

}  // namespace

// The comparison is exact and the parser stores names in lower case, so name must be lower case as
// well. An absent parameter and an empty one give the same answer, and the view points into
// params.
std::string_view MediaType::Param(std::string_view name) const {
  for (const auto& [k, v] : params) {
    if (k == name) return v;
  }
  return {};
}

MediaType ParseMediaType(std::string_view value) {
  MediaType mt;
  size_t semi = value.find(';');
  std::string_view main = TrimASCII(value.substr(0, semi));
  size_t slash = main.find('/');
  // A type without a slash, such as "text", passes. With a slash both halves must be tokens, so
  // "text/" and "a/b/c" fail; the parameters are still read in that case.
  bool ok = slash == std::string_view::npos
                ? IsToken(main)
                : IsToken(TrimASCII(main.substr(0, slash))) && IsToken(TrimASCII(main.substr(slash + 1)));
  if (ok) {
    std::string lower;
    if (slash == std::string_view::npos) {
      lower = ToLowerASCII(main);
    } else {
      lower = ToLowerASCII(TrimASCII(main.substr(0, slash)));
      lower += '/';
      lower += ToLowerASCII(TrimASCII(main.substr(slash + 1)));
    }
    mt.type = std::move(lower);
    mt.valid = true;
  }
  if (semi == std::string_view::npos) return mt;

  // Raw parameters in order; names lower-cased.
  std::vector<std::pair<std::string, std::string>> raw;
  std::string_view rest = value.substr(semi + 1);
  size_t i = 0;
  const size_t n = rest.size();
  while (i < n) {
    while (i < n && (IsWhite(rest[i]) || rest[i] == ';')) ++i;
    if (i >= n) break;
    size_t name_start = i;
    while (i < n && IsTokenByte(rest[i])) ++i;
    std::string_view name = rest.substr(name_start, i - name_start);
    while (i < n && IsWhite(rest[i])) ++i;
    if (name.empty() || i >= n || rest[i] != '=') {  // malformed: keep what came before
      mt.params_valid = false;
      break;
    }
    ++i;
    while (i < n && IsWhite(rest[i])) ++i;
    std::string val;
    if (i < n && rest[i] == '"') {
      ++i;
      while (i < n && rest[i] != '"') {
        // A backslash makes the next character literal, so an escaped quote does not end the
        // value; a backslash that is the very last byte is kept.
        if (rest[i] == '\\' && i + 1 < n) ++i;
        val.push_back(rest[i]);
        ++i;
      }
      if (i < n) ++i;  // closing quote
      // Anything up to the next ";" after a quoted value is noise.
      size_t next = rest.find(';', i);
      i = next == std::string_view::npos ? n : next;
    } else {
      size_t next = rest.find(';', i);
      size_t end = next == std::string_view::npos ? n : next;
      // An unquoted value runs to the next ";" with its inner blanks and is not checked as a
      // token, so a file name with spaces sent without quotes survives whole.
      val = std::string(TrimASCII(rest.substr(i, end - i)));
      i = end;
    }
    raw.emplace_back(ToLowerASCII(name), std::move(val));
  }

  // Without any "*" the raw pairs need no merging; the first of several equal names wins.
  if (std::none_of(raw.begin(), raw.end(), [](const auto& p) { return p.first.find('*') != std::string::npos; })) {
    std::unordered_set<std::string> seen;
    for (auto& param : raw) {
      if (seen.insert(param.first).second) mt.params.push_back(std::move(param));
    }
    return mt;
  }

  // RFC 2231 §3 and §4: "name*" and "name*N[*]" sections.
  std::map<std::string, std::map<int, Section>> continued;
  std::map<std::string, std::string> extended_single;
  std::vector<std::string> order;  // base names in first-seen order
  std::map<std::string, std::string> simple;
  std::unordered_set<std::string> seen;
  auto remember = [&](const std::string& base) {
    if (seen.insert(base).second) order.push_back(base);
  };
  for (auto& [name, val] : raw) {
    size_t star = name.find('*');
    if (star == std::string::npos) {
      remember(name);
      // emplace leaves an existing entry alone, so here too the first duplicate wins, as it does
      // for the two extended forms below.
      simple.emplace(name, std::move(val));
      continue;
    }
    std::string base = name.substr(0, star);
    std::string_view suffix = std::string_view(name).substr(star + 1);
    if (base.empty()) continue;
    remember(base);
    if (suffix.empty()) {
      extended_single.emplace(base, std::move(val));
      continue;
    }
    bool ext = !suffix.empty() && suffix.back() == '*';
    if (ext) suffix.remove_suffix(1);
    // At most four digits are let through, which keeps std::stoi from throwing on an empty,
    // non-numeric or overflowing number.
    if (suffix.empty() || suffix.size() > 4 ||
        !std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    int index = std::stoi(std::string(suffix));
    continued[base].emplace(index, Section{std::move(val), ext});
  }

  auto decode_extended = [](std::string_view v, std::string* charset) {
    // charset'language'percent-encoded
    size_t q1 = v.find('\'');
    size_t q2 = q1 == std::string_view::npos ? q1 : v.find('\'', q1 + 1);
    // With fewer than two quotes there is no charset prefix: the whole value is percent-decoded
    // and charset is left as it was.
    if (q2 == std::string_view::npos) return PercentDecode(v);
    *charset = std::string(v.substr(0, q1));
    return PercentDecode(v.substr(q2 + 1));
  };

  for (const auto& base : order) {
    std::optional<std::string> value_out;
    // The forms rank "name*" first, then numbered sections provided section 0 is there, then the
    // plain "name", which senders may add as a fallback.
    if (auto it = extended_single.find(base); it != extended_single.end()) {
      std::string charset;
      std::string bytes = decode_extended(it->second, &charset);
      // UTF-8, ASCII and unknown charsets pass through.
      value_out = DecodeCharset(bytes, charset);
    } else if (auto ct = continued.find(base); ct != continued.end() && ct->second.count(0)) {
      std::string charset;
      std::string bytes;
      int expect = 0;
      // The map is ordered by index, so sections may arrive in any order; with 0, 1 and 3 present
      // only 0 and 1 are joined.
      for (const auto& [index, section] : ct->second) {
        if (index != expect) break;  // a gap ends the value
        ++expect;
        if (!section.extended) {
          bytes += section.value;
        } else if (index == 0) {
          bytes += decode_extended(section.value, &charset);
        } else {
          bytes += PercentDecode(section.value);
        }
      }
      // Decoded once over the joined bytes, since a character may be split between sections:
      // "%E2%82" in section 0 and "%AC" in section 1 form one UTF-8 character.
      value_out = DecodeCharset(bytes, charset);
    } else if (auto st = simple.find(base); st != simple.end()) {
      value_out = st->second;
    }
    // A name seen only in unusable forms, such as sections without a 0, has no value and is left
    // out.
    if (value_out) mt.params.emplace_back(base, std::move(*value_out));
  }
  return mt;
}

}  // namespace corvane::protocols::mime
