/*
 * Turns a PIN into a salted, deliberately slow hash and checks a PIN against stored text. The
 * stored text alone decides the form: a tagged one is split, bounded and derived again with its
 * own salt and count, a 64-character one is compared with a prefixed SHA-256. Text that fits
 * neither form or fails to parse gives false.
 */
#include "security/pin_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <charconv>
#include <optional>

#include "common/base64.h"
#include "common/random.h"
#include "common/strings.h"

namespace corvane::security {
namespace {

constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// Bounds on what a stored verifier may ask for: twice the iterations this
// program writes keeps one check under a second.
constexpr long kMaxIterations = 2 * kPINIterations;
constexpr size_t kMinSaltBytes = 8, kMaxSaltBytes = 64;
constexpr size_t kMinHashBytes = 16, kMaxHashBytes = 64;

std::optional<std::string> Pbkdf2(std::string_view pin, std::string_view salt, int iterations, size_t length) {
  std::string out(length, '\0');
  if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(length),
                        reinterpret_cast<unsigned char*>(out.data())) != 1) {
    return std::nullopt;
  }
  return out;
}

std::string LegacyVerifier(std::string_view pin) {
  std::string input = std::string(CORVANE_LEGACY_PIN_PREFIX).append(pin);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  // The buffer holds the PIN in clear, so it is overwritten before its memory is released.
  OPENSSL_cleanse(input.data(), input.size());
  return HexEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

bool EqualConstantTime(std::string_view a, std::string_view b) {
  // Sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both sides.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool VerifyPHC(std::string_view pin, std::string_view verifier) {
  // "", "pbkdf2-sha256", "i=N", salt, hash
  std::vector<std::string> parts = Split(verifier, "$");
  // The leading "$" makes the first part empty, so a whole verifier splits into exactly five.
  if (parts.size() != 5 || !parts[0].empty() || parts[1] != "pbkdf2-sha256" || !parts[2].starts_with("i=")) {
    return false;
  }
  std::string_view digits = std::string_view(parts[2]).substr(2);
  long iterations = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), iterations);
  // from_chars stops at the first non-digit, so the end check is what rejects "600000x". A count
  // of 1200000 still passes, 1200001 does not.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || digits[0] == '0' ||
      iterations < 1 || iterations > kMaxIterations) {
    return false;
  }
  auto salt = base64::Decode(parts[3], base64::Alphabet::kStd, false);
  auto hash = base64::Decode(parts[4], base64::Alphabet::kStd, false);
  if (!salt || !hash || salt->size() < kMinSaltBytes || salt->size() > kMaxSaltBytes ||
      hash->size() < kMinHashBytes || hash->size() > kMaxHashBytes) {
    return false;
  }
  // The stored hash sets the length derived, so a 16-byte hash is checked against 16 bytes, not
  // kHashBytes.
  auto derived = Pbkdf2(pin, *salt, static_cast<int>(iterations), hash->size());
  return derived && EqualConstantTime(*derived, *hash);
}

}  // namespace

std::string HashPIN(std::string_view pin) {
  std::string salt = RandomBytes(kSaltBytes);
  // If the derivation fails, the hash field stays empty; VerifyPHC wants at least 16 bytes there,
  // so that verifier matches no PIN.
  std::string hash = Pbkdf2(pin, salt, kPINIterations, kHashBytes).value_or(std::string());
  return "$pbkdf2-sha256$i=" + std::to_string(kPINIterations) + "$" +
         base64::Encode(salt, base64::Alphabet::kStd, false) + "$" + base64::Encode(hash, base64::Alphabet::kStd, false);
}

bool VerifyPIN(std::string_view pin, std::string_view verifier) {
  // Tested before the length, so a tagged text that happens to be 64 characters long is not taken
  // for the older form.
  if (verifier.starts_with("$pbkdf2-sha256$")) return VerifyPHC(pin, verifier);
  if (verifier.size() == 64) return EqualConstantTime(LegacyVerifier(pin), verifier);
  return false;
}

}  // namespace corvane::security
