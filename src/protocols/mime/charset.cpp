/*
 * Picks a decoder by charset label and runs it over the bytes. The label is normalised and looked
 * up in a constant table, and the decoder found there decides between the ISO-2022-JP reader and
 * iconv. Text that is plain ASCII bypasses both, and bytes under an unlisted label come back
 * unchanged.
 */
#include "protocols/mime/charset.h"

#include <array>

#include "common/utf8.h"
#include "protocols/mime/charset_decoder.h"
#include "protocols/mime/iso2022jp.h"

namespace corvane::protocols::mime {

namespace {

struct LabelEntry {
  // Must be written in normalised form, lower case and without quotes, or the lookup can never
  // match it.
  std::string_view label;
  CharsetDecoder decoder;
};

constexpr CharsetDecoder kGB18030{"GB18030"};
constexpr CharsetDecoder kBig5{"BIG5-HKSCS"};
constexpr CharsetDecoder kShiftJIS{"CP932"};
constexpr CharsetDecoder kEUCJP{"EUC-JP-MS"};
// The flags are positional: c1_fallback stays false and iso2022jp is set.
constexpr CharsetDecoder kISO2022JP{"ISO-2022-JP", false, true};
constexpr CharsetDecoder kEUCKR{"CP949"};
constexpr CharsetDecoder kWindows1252{"CP1252", true};

constexpr LabelEntry kLabels[] = {
    {"gbk", kGB18030},         {"x-gbk", kGB18030},     {"cp936", kGB18030},
    {"gb2312", kGB18030},      {"csgb2312", kGB18030},  {"gb_2312-80", kGB18030},
    {"gb18030", kGB18030},     {"big5", kBig5},         {"big5-hkscs", kBig5},
    {"cp950", kBig5},          {"shift_jis", kShiftJIS}, {"shift-jis", kShiftJIS},
    {"sjis", kShiftJIS},       {"cp932", kShiftJIS},    {"euc-jp", kEUCJP},
    {"iso-2022-jp", kISO2022JP}, {"euc-kr", kEUCKR},    {"ks_c_5601-1987", kEUCKR},
    {"iso-8859-1", kWindows1252}, {"latin1", kWindows1252}, {"windows-1252", kWindows1252},
    {"cp1252", kWindows1252},
};

bool IsASCIIWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool ReadsAsASCII(std::string_view s) {
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    // ISO-2022-JP uses only 7-bit bytes, so testing the high bit alone would let its escape
    // sequences through as ASCII.
    if (u >= 0x80 || u == 0x1B || u == 0x0E || u == 0x0F) return false;
  }
  return true;
}

// White space goes before the quotes, so ' "GBK" ' becomes "gbk", but blanks inside the quotes
// stay and keep the label from matching.
std::string NormalizeCharsetLabel(std::string_view label) {
  while (!label.empty() && IsASCIIWhite(label.front())) label.remove_prefix(1);
  while (!label.empty() && IsASCIIWhite(label.back())) label.remove_suffix(1);
  std::string lower = ToLowerASCII(label);
  std::string_view v = lower;
  auto quote = [](char c) { return c == '"' || c == '\''; };
  while (!v.empty() && quote(v.front())) v.remove_prefix(1);
  while (!v.empty() && quote(v.back())) v.remove_suffix(1);
  return std::string(v);
}

std::optional<CharsetDecoder> detail::charsetDecoder(std::string_view label) {
  std::string norm = NormalizeCharsetLabel(label);
  for (const auto& e : kLabels) {
    // The copy stays valid for good, since its iconv_name points to a string literal.
    if (e.label == norm) return e.decoder;
  }
  return std::nullopt;
}

std::string DecodeWith(const CharsetDecoder& decoder, std::string_view bytes) {
  if (ReadsAsASCII(bytes)) return std::string(bytes);
  if (decoder.iso2022jp) return DecodeISO2022JP(bytes);
  return DecodeWithIconv(decoder, bytes);
}

std::string DecodeCharset(std::string_view bytes, std::string_view label) {
  auto decoder = detail::charsetDecoder(label);
  if (!decoder) return std::string(bytes);
  return DecodeWith(*decoder, bytes);
}

}  // namespace corvane::protocols::mime
