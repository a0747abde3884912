/*
 * Turns bytes into Base64 text and back, three bytes to four symbols, in either of two alphabets.
 * Encoding works on whole groups and then a tail of one or two bytes; the wrapped form cuts the
 * finished flat text into lines. Decoding runs symbol by symbol through a bit accumulator, so line
 * breaks can fall anywhere, and reports failure with a byte offset.
 */
#include "common/base64.h"

#include <array>

namespace corvane::base64 {

static const char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static const char kURL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string Encode(std::string_view data, Alphabet a, bool pad) {
  const char* tab = a == Alphabet::kStd ? kStd : kURL;
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t i = 0, n = data.size();
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out.push_back(tab[v >> 18]);
    out.push_back(tab[(v >> 12) & 63]);
    out.push_back(tab[(v >> 6) & 63]);
    out.push_back(tab[v & 63]);
  }
  // One leftover byte gives two symbols and two pads, two bytes give three symbols and one pad:
  // "M" becomes "TQ==" and "Ma" becomes "TWE=".
  if (size_t rem = n - i; rem > 0) {
    uint32_t v = p[i] << 16;
    if (rem == 2) v |= p[i + 1] << 8;
    out.push_back(tab[v >> 18]);
    out.push_back(tab[(v >> 12) & 63]);
    if (rem == 2) out.push_back(tab[(v >> 6) & 63]);
    else if (pad) out.push_back('=');
    if (pad) out.push_back('=');
  }
  return out;
}

std::string EncodeWrapped(std::string_view data, size_t width) {
  std::string flat = Encode(data);
  std::string out;
  out.reserve(flat.size() + flat.size() / width * 2 + 2);
  for (size_t i = 0; i < flat.size(); i += width) {
    out.append(flat, i, width);
    out += "\r\n";
  }
  return out;
}

Result<std::string> Decode(std::string_view text, Alphabet a, bool pad) {
  static const auto kMaps = [] {
    std::array<std::array<int8_t, 256>, 2> m{};
    // Zero is a real symbol value, so bytes outside the alphabet need -1 to be told apart.
    for (auto& row : m) row.fill(-1);
    for (int i = 0; i < 64; ++i) {
      m[0][static_cast<unsigned char>(kStd[i])] = static_cast<int8_t>(i);
      m[1][static_cast<unsigned char>(kURL[i])] = static_cast<int8_t>(i);
    }
    return m;
  }();
  const auto& map = kMaps[a == Alphabet::kStd ? 0 : 1];
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  size_t quantum = 0;  // symbols in the current group of four
  size_t pads = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      if (!pad || quantum < 2) return Fail("illegal base64 data at input byte " + std::to_string(i));
      ++pads;
      ++quantum;
      if (quantum == 4) {
        // Only CR/LF may follow the padding.
        for (size_t j = i + 1; j < text.size(); ++j) {
          if (text[j] != '\r' && text[j] != '\n') return Fail("illegal base64 data at input byte " + std::to_string(j));
        }
        if (pads == 2 && (acc & 0xF) != 0) {
          // Non-zero trailing bits are accepted, as most decoders do.
        }
        return out;
      }
      continue;
    }
    if (pads > 0 || map[c] < 0) return Fail("illegal base64 data at input byte " + std::to_string(i));
    // Old bits shift out of the top of acc; only its low `bits` bits are still unwritten, at most
    // six after each step.
    acc = (acc << 6) | static_cast<uint32_t>(map[c]);
    bits += 6;
    quantum = (quantum + 1) % 4;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Input that stops inside the padding, leaves a group unfinished when pads are required, or ends
  // in one stray symbol (six bits, too few for a byte) fails with the offset just past the text.
  if (pads > 0 || (pad && quantum != 0) || quantum == 1) {
    return Fail("illegal base64 data at input byte " + std::to_string(text.size()));
  }
  return out;
}

}  // namespace corvane::base64
