#include "protocols/mime/transfer_encoding.h"

#include <array>
#include <cstdint>

#include "common/strings.h"
#include "common/utf8.h"
#include "protocols/mime/hex_digit.h"

namespace corvane::protocols::mime {

namespace {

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

}  // namespace

std::optional<std::string> DecodeBase64Body(std::string_view text, bool padded) {
  std::string out;
  out.resize(text.size() / 4 * 3 + 3);
  size_t o = 0;
  uint32_t acc = 0;
  int have = 0;     // sextets in acc
  int pads = 0;     // "=" seen
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Fast path: four alphabet bytes in a row.
    if (have == 0 && pads == 0 && end - p >= 4) {
      int8_t a = kBase64[p[0]], b = kBase64[p[1]], c = kBase64[p[2]], d = kBase64[p[3]];
      if ((a | b | c | d) >= 0) {
        uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
        out[o++] = static_cast<char>(v >> 16);
        out[o++] = static_cast<char>(v >> 8);
        out[o++] = static_cast<char>(v);
        p += 4;
        continue;
      }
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
        if (have == 2) out[o++] = static_cast<char>(acc >> 4);
        else {
          out[o++] = static_cast<char>(acc >> 10);
          out[o++] = static_cast<char>(acc >> 2);
        }
        // Only white space may follow the padding.
        while (p < end && kBase64[*p] == kSkip) ++p;
        if (p != end) return std::nullopt;
        out.resize(o);
        return out;
      }
      continue;
    }
    if (pads) return std::nullopt;
    acc = (acc << 6) | uint32_t(v);
    if (++have == 4) {
      out[o++] = static_cast<char>(acc >> 16);
      out[o++] = static_cast<char>(acc >> 8);
      out[o++] = static_cast<char>(acc);
      acc = 0;
      have = 0;
    }
  }
  if (pads) return std::nullopt;  // padding cut short
  if (have != 0) {
    if (padded || have == 1) return std::nullopt;
    if (have == 2) out[o++] = static_cast<char>(acc >> 4);
    else {
      out[o++] = static_cast<char>(acc >> 10);
      out[o++] = static_cast<char>(acc >> 2);
    }
  }
  out.resize(o);
  return out;
}

std::string DecodeQuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    size_t nl = text.find('\n', pos);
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
    for (size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (c == '=' && i + 2 < line.size()) {
        int hi = HexDigitValue(line[i + 1]);
        int lo = HexDigitValue(line[i + 2]);
        if (hi >= 0 && lo >= 0) {
          out.push_back(static_cast<char>(hi * 16 + lo));
          i += 2;
          continue;
        }
      }
      out.push_back(c);
    }
    if (!soft) out.append(brk);
    pos = nl == std::string_view::npos ? n : nl + 1;
  }
  return out;
}

std::optional<std::string> DecodeTransferEncodingIfNeeded(std::string_view bytes,
                                                          std::string_view encoding) {
  std::string_view name = TrimASCII(encoding);
  if (EqualFoldASCII(name, "base64")) {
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
  return std::nullopt;
}

std::string decodeTransferEncoding(std::string_view bytes, std::string_view encoding) {
  if (auto decoded = DecodeTransferEncodingIfNeeded(bytes, encoding)) return std::move(*decoded);
  return std::string(bytes);
}

}  // namespace corvane::protocols::mime
