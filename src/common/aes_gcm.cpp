/*
 * Encrypts and authenticates strings with AES-256-GCM through OpenSSL's EVP calls. Seal draws a
 * random nonce for each call and returns nonce, ciphertext and tag as one string; Open cuts that
 * string apart by the same fixed lengths and needs the same key and aad. Open answers nullopt for
 * every failure, so a caller cannot tell a wrong key from altered data.
 */
#include "common/aes_gcm.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "common/random.h"

namespace corvane::aesgcm {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* U(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

Result<std::string> Seal(std::string_view key, std::string_view plaintext, std::string_view aad) {
  if (key.size() != kKeyBytes) return Fail("aes-gcm: key must be 32 bytes");
  // EVP lengths are int. The 64 spare bytes leave room for nonce and tag, so a sealed result still
  // passes Open's own INT_MAX check.
  if (plaintext.size() > INT_MAX - 64 || aad.size() > INT_MAX) return Fail("aes-gcm: data too large");
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) return Fail("aes-gcm: out of memory");
  std::string nonce = RandomBytes(kNonceBytes);
  std::string out = nonce;
  out.resize(kNonceBytes + plaintext.size() + kTagBytes);
  auto* dst = reinterpret_cast<unsigned char*>(out.data()) + kNonceBytes;
  int len = 0;
  // The aad goes in before the plaintext, with a null output because it is only authenticated. The
  // tag exists only after the final call. No IV length is set, so kNonceBytes must equal OpenSSL's
  // GCM default of 12.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(key), U(nonce)) != 1 ||
      (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, U(aad), static_cast<int>(aad.size())) != 1) ||
      EVP_EncryptUpdate(ctx.get(), dst, &len, U(plaintext), static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), dst + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          dst + plaintext.size()) != 1) {
    return Fail("aes-gcm: encryption failed");
  }
  return out;
}

std::optional<std::string> Open(std::string_view key, std::string_view sealed, std::string_view aad) {
  // Input of exactly nonce plus tag passes: it is a sealed empty text.
  if (key.size() != kKeyBytes || sealed.size() < kNonceBytes + kTagBytes) return std::nullopt;
  if (sealed.size() > INT_MAX || aad.size() > INT_MAX) return std::nullopt;
  std::string_view nonce = sealed.substr(0, kNonceBytes);
  std::string_view body = sealed.substr(kNonceBytes, sealed.size() - kNonceBytes - kTagBytes);
  // Copied because the ctrl call takes a non-const pointer.
  std::string tag(sealed.substr(sealed.size() - kTagBytes));
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  std::string out(body.size(), '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  // The final call checks the tag, so it must be set before. Until then out holds unverified
  // plaintext, which is wiped on failure.
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(key), U(nonce)) != 1 ||
      (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, U(aad), static_cast<int>(aad.size())) != 1) ||
      EVP_DecryptUpdate(ctx.get(), dst, &len, U(body), static_cast<int>(body.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), dst + len, &len) != 1) {
    OPENSSL_cleanse(out.data(), out.size());
    return std::nullopt;
  }
  return out;
}

}  // namespace corvane::aesgcm
