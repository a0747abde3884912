/*
 * Decodes the bytes in one pass, holding a mode that escape sequences switch and that decides how
 * the bytes after them are read. ASCII and Roman characters go straight to the output, while
 * double-byte pairs and half-width katakana collect in a Shift_JIS buffer that is converted as one
 * run. Whatever writes to the output directly must flush that buffer first, or characters would
 * change order.
 */
#include "protocols/mime/iso2022jp.h"

#include "common/utf8.h"
#include "protocols/mime/charset_decoder.h"

namespace corvane::protocols::mime {

namespace {

enum class Mode { kASCII, kRoman, kKatakana, kJIS0208, kJIS0212 };

constexpr char kEsc = 0x1B;

// One JIS X 0208 pair (both bytes 0x21..0x7E) as its Shift_JIS bytes.
void AppendShiftJIS(std::string& out, unsigned char j1, unsigned char j2) {
  // Two rows share one lead byte, and the lead bytes skip 0xA0 to 0xDF: rows up to 0x5E give 0x81
  // to 0x9F, later ones 0xE0 to 0xEF. The pair 0x24 0x22 becomes 0x82 0xA0.
  unsigned char s1 = static_cast<unsigned char>(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0));
  unsigned char s2;
  // An odd row takes the lower trail bytes and steps over 0x7F: 0x5F gives 0x7E, 0x60 gives 0x80.
  if (j1 & 1) s2 = static_cast<unsigned char>(j2 + (j2 >= 0x60 ? 0x20 : 0x1F));
  else s2 = static_cast<unsigned char>(j2 + 0x7E);
  out.push_back(static_cast<char>(s1));
  out.push_back(static_cast<char>(s2));
}

}  // namespace

std::string DecodeISO2022JP(std::string_view bytes) {
  static const CharsetDecoder kWindows932{"CP932"};
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  std::string sjis;  // pending double-byte run, as Shift_JIS
  auto flush = [&] {
    if (!sjis.empty()) {
      out += DecodeWithIconv(kWindows932, sjis);
      sjis.clear();
    }
  };
  auto replacement = [&] {
    flush();
    utf8::Append(out, utf8::kReplacement);
  };

  Mode mode = Mode::kASCII;
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c == kEsc) {
      std::string_view seq = bytes.substr(i + 1, 3);
      size_t len = 0;
      if (seq.starts_with("(B")) mode = Mode::kASCII, len = 2;
      else if (seq.starts_with("(J")) mode = Mode::kRoman, len = 2;
      else if (seq.starts_with("(I")) mode = Mode::kKatakana, len = 2;
      else if (seq.starts_with("$@") || seq.starts_with("$B")) mode = Mode::kJIS0208, len = 2;
      else if (seq.starts_with("$(D")) mode = Mode::kJIS0212, len = 3;
      // Only the escape byte is consumed; the bytes after it are read in the mode that still
      // holds.
      if (len == 0) {
        replacement();
        ++i;
      } else {
        i += 1 + len;
      }
      continue;
    }
    if (c == '\n' || c == '\r') {
      // Lines should end in ASCII; a line break passes through whatever the mode.
      flush();
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c >= 0x80) {
      replacement();
      ++i;
      continue;
    }
    switch (mode) {
      case Mode::kASCII:
        flush();
        out.push_back(static_cast<char>(c));
        ++i;
        break;
      case Mode::kRoman:
        flush();
        if (c == 0x5C) utf8::Append(out, 0x00A5);
        else if (c == 0x7E) utf8::Append(out, 0x203E);
        else out.push_back(static_cast<char>(c));
        ++i;
        break;
      case Mode::kKatakana:
        // These become 0xA1 to 0xDF, the single-byte katakana of Shift_JIS, so they can share a
        // run with pairs.
        if (c >= 0x21 && c <= 0x5F) sjis.push_back(static_cast<char>(c + 0x80));
        else replacement();
        ++i;
        break;
      case Mode::kJIS0208:
      case Mode::kJIS0212: {
        auto c2 = i + 1 < n ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        bool pair = c >= 0x21 && c <= 0x7E && c2 >= 0x21 && c2 <= 0x7E;
        if (!pair) {
          replacement();
          // Only the first byte is given up, so an escape or line break in second place still
          // takes effect.
          ++i;
          break;
        }
        if (mode == Mode::kJIS0208) AppendShiftJIS(sjis, c, static_cast<unsigned char>(c2));
        else replacement();  // JIS X 0212 has no Windows-932 form
        i += 2;
        break;
      }
    }
  }
  flush();
  return out;
}

}  // namespace corvane::protocols::mime
