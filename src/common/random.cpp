/*
 * Draws bytes from OpenSSL's generator and turns them into lower-case hex or UUID text; each
 * random value here comes from RandomBytes, which fills the whole string or ends the process.
 */
#include "common/random.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

namespace corvane {

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    // Without a working random source no key, nonce or token is safe to make.
    std::fputs("corvane: secure random source failed\n", stderr);
    std::abort();
  }
  return out;
}

std::string HexEncode(std::string_view data) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (unsigned char c : data) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

std::string RandomHex(size_t n) { return HexEncode(RandomBytes(n)); }

std::string NewUUID() {
  std::string b = RandomBytes(16);
  // The top four bits of byte 6 become 0100 (version 4) and the top two bits of byte 8 become 10
  // (the variant): 0xFF turns into 0x4F and 0xBF.
  b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);
  std::string hex = HexEncode(b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace corvane
