#include "protocols/mime/encoded_word.h"

#include <optional>

#include "common/utf8.h"
#include "protocols/mime/hex_digit.h"
#include "protocols/mime/charset.h"
#include "protocols/mime/transfer_encoding.h"

namespace corvane::protocols::mime {

namespace {

// RFC 2047 §4.2: "_" is a blank, "=XX" a byte; other printable ASCII, tab
// and line breaks stand for themselves.
std::optional<std::string> DecodeQ(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') {
      out.push_back(' ');
    } else if (c == '=') {
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = HexDigitValue(text[i + 1]);
      int lo = HexDigitValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if ((c >= ' ' && c <= '~') || c == '\t' || c == '\r' || c == '\n') {
      out.push_back(c);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string> DecodeB(std::string_view text) {
  if (auto padded = DecodeBase64Body(text, true)) return padded;
  // Some senders drop the padding of each word.
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  return DecodeBase64Body(text, false);
}

void AppendConverted(std::string& out, std::string_view charset, const std::string& bytes) {
  // RFC 2231 §5 allows a language after "*": "=?utf-8*en?Q?...?=".
  std::string label = NormalizeCharsetLabel(charset.substr(0, charset.find('*')));
  if (label == "utf-8" || label == "utf8") {
    out += bytes;
  } else if (label == "iso-8859-1") {
    for (char c : bytes) utf8::Append(out, static_cast<unsigned char>(c));
  } else if (label == "us-ascii") {
    for (char c : bytes) {
      if (static_cast<unsigned char>(c) >= 0x80) utf8::Append(out, utf8::kReplacement);
      else out.push_back(c);
    }
  } else {
    out += DecodeCharset(bytes, label);
  }
}

bool OnlyWhite(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

}  // namespace

std::string DecodeMIMEHeader(std::string_view value) {
  if (value.find("=?") == std::string_view::npos) return std::string(value);
  std::string out;
  out.reserve(value.size());
  std::string_view rest = value;
  bool after_word = false;
  // A value full of "=?" that never decode would otherwise be rescanned from
  // every one of them: the end marker found last is reused while it lies
  // ahead. A failed attempt stops at the next "=?" at the latest ("=" then
  // "?" is neither a Q escape nor Base64), so the work stays linear.
  size_t consumed = 0;  // bytes of value before rest
  size_t known_term = std::string_view::npos;  // absolute position of a "?=" with none before it since
  size_t known_from = 0;
  while (true) {
    size_t start = rest.find("=?");
    if (start == std::string_view::npos) break;
    size_t cur = start + 2;
    size_t q = rest.find('?', cur);
    if (q == std::string_view::npos) break;
    std::string_view charset = rest.substr(cur, q - cur);
    cur = q + 1;
    if (rest.size() < cur + 4) break;  // room for "Q??="
    char enc = rest[cur];
    if (rest[cur + 1] != '?') break;
    cur += 2;
    size_t abs_cur = consumed + cur;
    size_t term;
    if (known_term != std::string_view::npos && abs_cur >= known_from && abs_cur <= known_term) {
      term = known_term - consumed;
    } else {
      term = rest.find("?=", cur);
      if (term == std::string_view::npos) break;
      known_term = consumed + term;
      known_from = abs_cur;
    }
    std::string_view text = rest.substr(cur, term - cur);
    size_t end = term + 2;

    std::optional<std::string> bytes;
    if (!charset.empty()) {
      if (enc == 'B' || enc == 'b') bytes = DecodeB(text);
      else if (enc == 'Q' || enc == 'q') bytes = DecodeQ(text);
    }
    if (!bytes) {
      // Not a word after all: keep "=?" and look further on.
      out.append(rest.substr(0, start + 2));
      rest.remove_prefix(start + 2);
      consumed += start + 2;
      after_word = false;
      continue;
    }
    std::string_view before = rest.substr(0, start);
    if (!after_word || !OnlyWhite(before)) out.append(before);
    AppendConverted(out, charset, *bytes);
    rest.remove_prefix(end);
    consumed += end;
    after_word = true;
  }
  out.append(rest);
  return out;
}

}  // namespace corvane::protocols::mime
