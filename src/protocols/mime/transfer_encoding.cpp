/*
 * Undoes the base64 and quoted-printable transfer encodings of a body.
 * DecodeTransferEncodingIfNeeded picks the decoder by name and returns nullopt when there is
 * nothing to decode or base64 fails, so a caller can go on using its own bytes without a copy;
 * decodeTransferEncoding makes that copy for callers who want a string either way. Base64 runs on
 * lookup tables built at compile time and can fail, while quoted-printable accepts any input and
 * keeps what it cannot decode.
 */
#include "protocols/mime/transfer_encoding.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "common/strings.h"
#include "common/utf8.h"
#include "protocols/mime/hex_digit.h"

namespace corvane::protocols::mime {

namespace {

// The three markers are negative so that a single ">= 0" test separates them from the sextet
// values 0 to 63.
constexpr int8_t kSkip = -2;
constexpr int8_t kBad = -1;
constexpr int8_t kPad = -3;

constexpr std::array<int8_t, 256> MakeBase64Table() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = kBad;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  t[' '] = t['\t'] = t['\r'] = t['\n'] = kSkip;
  t['='] = kPad;
  return t;
}
constexpr auto kBase64 = MakeBase64Table();

// The same alphabet pre-shifted into the four positions of a 24-bit group;
// any byte outside the alphabet sets bit 24, so one OR tests a whole group.
constexpr uint32_t kNotInAlphabet = 1u << 24;
// White space and "=" count as outside the alphabet here too, which sends them to the slow path.
constexpr std::array<uint32_t, 256> MakeShifted(int shift) {
  std::array<uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<size_t>(c)] = kBase64[static_cast<size_t>(c)] >= 0
                                    ? static_cast<uint32_t>(kBase64[static_cast<size_t>(c)]) << shift
                                    : kNotInAlphabet;
  }
  return t;
}
constexpr auto kShift18 = MakeShifted(18);
constexpr auto kShift12 = MakeShifted(12);
constexpr auto kShift6 = MakeShifted(6);
constexpr auto kShift0 = MakeShifted(0);

}  // namespace

// With padded set, the last group must be completed by "="; without it, "=" is refused and a short
// last group is accepted.
std::optional<std::string> DecodeBase64Body(std::string_view text, bool padded) {
  std::string out;
  // Each full group of four gives three bytes and a remainder gives at most two, so writes through
  // dst stay in bounds. The string must not be resized before decoding ends, or dst would dangle.
  out.resize(text.size() / 4 * 3 + 3);
  size_t o = 0;
  uint32_t acc = 0;
  int have = 0;     // sextets in acc
  int pads = 0;     // "=" seen
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  char* dst = out.data();
  while (p < end) {
    // Fast path: whole groups of four alphabet bytes (a line's worth).
    if (have == 0 && pads == 0) {
      // "TWFu" has the sextets 19, 22, 5 and 46, which OR together to 0x4D616E, the bytes "Man". A
      // group holding any other byte is left unconsumed for the code below, which takes one byte
      // per turn; once a line break is skipped with no sextets pending, this loop resumes.
      while (end - p >= 4) {
        uint32_t v = kShift18[p[0]] | kShift12[p[1]] | kShift6[p[2]] | kShift0[p[3]];
        if (v & kNotInAlphabet) break;
        dst[o] = static_cast<char>(v >> 16);
        dst[o + 1] = static_cast<char>(v >> 8);
        dst[o + 2] = static_cast<char>(v);
        o += 3;
        p += 4;
      }
      if (p >= end) break;
    }
    int8_t v = kBase64[*p++];
    if (v == kSkip) continue;
    if (v == kBad) return std::nullopt;
    if (v == kPad) {
      // Padding only completes a group of two or three sextets.
      if (!padded || have < 2) return std::nullopt;
      ++pads;
      if (have + pads > 4) return std::nullopt;
      if (have + pads == 4) {
        // "TQ==" leaves 12 bits in acc, and dropping the low 4 gives "M". "TWE=" leaves 18, and
        // dropping the low 2 gives "Ma". The dropped bits are not checked.
        if (have == 2) dst[o++] = static_cast<char>(acc >> 4);
        else {
          dst[o++] = static_cast<char>(acc >> 10);
          dst[o++] = static_cast<char>(acc >> 2);
        }
        // Only white space may follow the padding.
        while (p < end && kBase64[*p] == kSkip) ++p;
        if (p != end) return std::nullopt;
        out.resize(o);
        return out;
      }
      continue;
    }
    // Data after a first "=" is an error, as in "TQ=A", though white space between two "=" is
    // allowed.
    if (pads) return std::nullopt;
    acc = (acc << 6) | uint32_t(v);
    if (++have == 4) {
      dst[o++] = static_cast<char>(acc >> 16);
      dst[o++] = static_cast<char>(acc >> 8);
      dst[o++] = static_cast<char>(acc);
      acc = 0;
      have = 0;
    }
  }
  if (pads) return std::nullopt;  // padding cut short
  if (have != 0) {
    // One sextet holds only 6 bits, too few for a byte.
    if (padded || have == 1) return std::nullopt;
    if (have == 2) dst[o++] = static_cast<char>(acc >> 4);
    else {
      dst[o++] = static_cast<char>(acc >> 10);
      dst[o++] = static_cast<char>(acc >> 2);
    }
  }
  out.resize(o);
  return out;
}

std::string DecodeQuotedPrintable(std::string_view text) {
  // The output is never longer than the input.
  std::string out(text.size(), '\0');
  char* dst = out.data();
  size_t pos = 0;
  const size_t n = text.size();
  // Works line by line, since trailing blanks and soft breaks can only be recognised at a line's
  // end.
  while (pos < n) {
    const void* hit = std::memchr(text.data() + pos, '\n', n - pos);
    size_t nl = hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
    size_t line_end = nl == std::string_view::npos ? n : nl;
    std::string_view line = text.substr(pos, line_end - pos);
    std::string_view brk;
    if (nl != std::string_view::npos) {
      brk = text.substr(line_end, 1);
      if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
        brk = text.substr(line_end - 1, 2);
      }
    }
    // RFC 2045 §6.7 (3): trailing white space of an encoded line is padding.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    bool soft = !line.empty() && line.back() == '=';
    if (soft) line.remove_suffix(1);
    const size_t len = line.size();
    for (size_t i = 0; i < len; ++i) {
      char c = line[i];
      // Both digits must lie within the line. "=C4" becomes the byte 196; an "=" without two hex
      // digits after it is copied as it stands.
      if (c == '=' && i + 2 < len) {
        int hi = HexDigitValue(line[i + 1]);
        int lo = HexDigitValue(line[i + 2]);
        if (hi >= 0 && lo >= 0) {
          *dst++ = static_cast<char>(hi * 16 + lo);
          i += 2;
          continue;
        }
      }
      *dst++ = c;
    }
    // A hard break keeps its own form, "\n" or "\r\n". A last line without a break gets none.
    if (!soft && !brk.empty()) {
      std::memcpy(dst, brk.data(), brk.size());
      dst += brk.size();
    }
    pos = nl == std::string_view::npos ? n : nl + 1;
  }
  out.resize(static_cast<size_t>(dst - out.data()));
  return out;
}

std::optional<std::string> DecodeTransferEncodingIfNeeded(std::string_view bytes,
                                                          std::string_view encoding) {
  std::string_view name = TrimASCII(encoding);
  if (EqualFoldASCII(name, "base64")) {
    // The strict attempt comes first. "TQ" (no padding) and "TWFu=" (one "=" too many) both fail
    // it, then decode to "M" and "Man" once trailing "=" are trimmed.
    if (auto padded = DecodeBase64Body(bytes, true)) return padded;
    std::string_view trimmed = bytes;
    // Drop trailing "=" (and the white space around them) before the
    // unpadded attempt.
    while (!trimmed.empty()) {
      char c = trimmed.back();
      if (c == '=' || c == ' ' || c == '\t' || c == '\r' || c == '\n') trimmed.remove_suffix(1);
      else break;
    }
    if (auto unpadded = DecodeBase64Body(trimmed, false)) return unpadded;
    return std::nullopt;
  }
  if (EqualFoldASCII(name, "quoted-printable")) return DecodeQuotedPrintable(bytes);
  // Names such as "7bit" and "8bit", unknown ones and an absent header end here.
  return std::nullopt;
}

std::string detail::decodeTransferEncoding(std::string_view bytes, std::string_view encoding) {
  if (auto decoded = DecodeTransferEncodingIfNeeded(bytes, encoding)) return std::move(*decoded);
  return std::string(bytes);
}

}  // namespace corvane::protocols::mime
