#include "protocols/mime/charset.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <map>
#include <memory>

#include "common/utf8.h"
#include "protocols/mime/iso2022jp.h"

namespace corvane::protocols::mime {

namespace {

struct LabelEntry {
  std::string_view label;
  CharsetDecoder decoder;
};

constexpr CharsetDecoder kGB18030{"GB18030"};
constexpr CharsetDecoder kBig5{"BIG5-HKSCS"};
constexpr CharsetDecoder kShiftJIS{"CP932"};
constexpr CharsetDecoder kEUCJP{"EUC-JP-MS"};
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


// One open conversion per decoder and thread: iconv_open costs far more than
// a typical header word, and an iconv_t must not be shared between threads.
class ConverterCache {
 public:
  ~ConverterCache() {
    for (auto& [name, cd] : open_) {
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
  }
  iconv_t Get(const char* name) {
    auto it = open_.find(name);
    if (it == open_.end()) it = open_.emplace(name, iconv_open("UTF-8", name)).first;
    iconv_t cd = it->second;
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
  }

 private:
  std::map<std::string_view, iconv_t> open_;
};

ConverterCache& Converters() {
  thread_local ConverterCache cache;
  return cache;
}

}  // namespace

bool ReadsAsASCII(std::string_view s) {
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || u == 0x1B || u == 0x0E || u == 0x0F) return false;
  }
  return true;
}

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
    if (e.label == norm) return e.decoder;
  }
  return std::nullopt;
}

std::string DecodeWith(const CharsetDecoder& decoder, std::string_view bytes) {
  if (ReadsAsASCII(bytes)) return std::string(bytes);
  if (decoder.iso2022jp) return DecodeISO2022JP(bytes);
  iconv_t cd = Converters().Get(decoder.iconv_name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);

  std::string out;
  out.resize(bytes.size() * 2 + 16);
  size_t used = 0;
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  auto grow = [&] {
    out.resize(out.size() * 2);
  };
  while (in_left > 0) {
    char* dst = out.data() + used;
    size_t dst_left = out.size() - used;
    size_t r = iconv(cd, &in, &in_left, &dst, &dst_left);
    used = out.size() - dst_left;
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      grow();
      continue;
    }
    // EILSEQ (a sequence the charset cannot map) or EINVAL (cut off at the
    // end): one replacement character, then go on after the first byte.
    if (out.size() - used < 4) grow();
    auto b = static_cast<unsigned char>(*in);
    std::string repl;
    if (decoder.c1_fallback && (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)) {
      utf8::Append(repl, b);
    } else {
      utf8::Append(repl, utf8::kReplacement);
    }
    out.replace(used, repl.size(), repl);
    used += repl.size();
    ++in;
    --in_left;
  }
  // Let a stateful charset write what its final shift state still holds.
  while (true) {
    char* dst = out.data() + used;
    size_t dst_left = out.size() - used;
    size_t r = iconv(cd, nullptr, nullptr, &dst, &dst_left);
    used = out.size() - dst_left;
    if (r != static_cast<size_t>(-1) || errno != E2BIG) break;
    grow();
  }
  out.resize(used);
  return out;
}

std::string DecodeCharset(std::string_view bytes, std::string_view label) {
  auto decoder = detail::charsetDecoder(label);
  if (!decoder) return std::string(bytes);
  return DecodeWith(*decoder, bytes);
}

}  // namespace corvane::protocols::mime
