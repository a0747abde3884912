// AES-256-GCM sealing with a fresh random nonce, laid out as
// nonce (12 bytes) || ciphertext || tag (16 bytes).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace corvane::aesgcm {

inline constexpr size_t kKeyBytes = 32;
inline constexpr size_t kNonceBytes = 12;
inline constexpr size_t kTagBytes = 16;

// Seals plaintext under a 32-byte key with a nonce drawn from the secure
// random source; aad is authenticated but not stored.
Result<std::string> Seal(std::string_view key, std::string_view plaintext, std::string_view aad = {});

// The plaintext, or nothing when the data is too short, was sealed under
// another key or aad, or was changed.
std::optional<std::string> Open(std::string_view key, std::string_view sealed, std::string_view aad = {});

}  // namespace corvane::aesgcm
