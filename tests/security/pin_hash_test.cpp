/*
 * Checks that hashing a PIN yields a PBKDF2-SHA256 text which verifies for that PIN alone, and
 * that malformed or out-of-range texts are refused. One test goes through HashPIN and VerifyPIN
 * together. The other builds stored texts by hand, in the current and an older form, and gives
 * them to VerifyPIN. Those texts come straight from OpenSSL, so the expected results do not lean
 * on HashPIN.
 */
#include "security/pin_hash.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "common/base64.h"
#include "common/random.h"

namespace corvane::security {
namespace {

// Builds a verifier with any iteration count and hash length, which HashPIN does not let a caller
// choose. The count starts at offset 17, right after "$pbkdf2-sha256$i=", and the table below
// relies on this when it swaps the four digits of 1000 for a huge number.
std::string Phc(std::string_view pin, std::string_view salt, int iterations, size_t length) {
  std::string hash(length, '\0');
  PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                    static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(length),
                    reinterpret_cast<unsigned char*>(hash.data()));
  return "$pbkdf2-sha256$i=" + std::to_string(iterations) + "$" + base64::Encode(salt, base64::Alphabet::kStd, false) +
         "$" + base64::Encode(hash, base64::Alphabet::kStd, false);
}

TEST(PIN, NewVerifiers) {
  std::string a = HashPIN("2468");
  std::string b = HashPIN("2468");
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with("$pbkdf2-sha256$i=600000$")) << a;
  EXPECT_EQ(a.find('='), std::string("$pbkdf2-sha256$i").size()) << "no Base64 padding: " << a;
  EXPECT_TRUE(VerifyPIN("2468", a));
  EXPECT_TRUE(VerifyPIN("2468", b));
  EXPECT_FALSE(VerifyPIN("2469", a));
  EXPECT_FALSE(VerifyPIN(" 2468", a));
}

TEST(PIN, StoredVerifierForms) {
  std::string digest(SHA256_DIGEST_LENGTH, '\0');
  // The older form is the lower-case hex SHA-256 of a fixed prefix followed by the PIN.
  std::string input = "qorva-desk-lock-r7::1357";
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(),
         reinterpret_cast<unsigned char*>(digest.data()));
  const std::string legacy = HexEncode(digest);
  const std::string salt(16, 's');
  struct Case {
    const char* name;
    std::string verifier;
    bool want;
  } cases[] = {
      {"older form", legacy, true},
      {"older form, upper case", [&] {
         std::string up = legacy;
         // std::toupper is undefined for negative values, which a plain char can hold, hence the
         // cast.
         for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return up;
       }(), false},
      {"64 characters that are no digest", std::string(64, 'a'), false},
      {"stored parameters are honoured", Phc("1357", salt, 1000, 32), true},
      {"other PIN", Phc("1358", salt, 1000, 32), false},
      {"iteration count beyond the bound", Phc("1357", salt, 1000, 32).replace(17, 4, "100000000"), false},
      {"zero iterations", "$pbkdf2-sha256$i=0$c2FsdHNhbHRzYWx0$AAAAAAAAAAAAAAAAAAAAAA", false},
      {"hash too long", Phc("1357", salt, 10, 4096), false},
      {"salt with padding", "$pbkdf2-sha256$i=1000$c2FsdHNhbHQ=$AAAAAAAAAAAAAAAAAAAAAA", false},
      {"other identifier", "$pbkdf2-sha512$i=1000$c2FsdHNhbHRzYWx0$AAAAAAAAAAAAAAAAAAAAAA", false},
      {"missing hash", "$pbkdf2-sha256$i=1000$c2FsdHNhbHRzYWx0", false},
      {"empty", "", false},
      {"unknown text", "1357", false},
  };
  for (const auto& c : cases) EXPECT_EQ(VerifyPIN("1357", c.verifier), c.want) << c.name << ": " << c.verifier;
}

}  // namespace
}  // namespace corvane::security
