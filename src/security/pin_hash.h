// The privacy PIN of the lock screen, kept only as a verifier.
//
// New verifiers are PBKDF2-HMAC-SHA256 (RFC 8018) in the PHC string format:
// "$pbkdf2-sha256$i=600000$<salt>$<hash>", salt (16 bytes) and hash (32
// bytes) in standard Base64 without padding. Older installations stored 64
// lower-case hex digits: SHA-256 of a fixed prefix and the PIN. Both are
// accepted; only the new form is written.
#pragma once

#include <string>
#include <string_view>

namespace corvane::security {

// The prefix of the older verifier form (a setting of the build).
#ifndef CORVANE_LEGACY_PIN_PREFIX
#define CORVANE_LEGACY_PIN_PREFIX "qorva-desk-lock-r7::"
#endif

inline constexpr int kPINIterations = 600000;

// A new verifier for the PIN's bytes exactly as typed; a fresh salt each call.
std::string HashPIN(std::string_view pin);

// Whether the verifier, of either form, belongs to the PIN. A verifier whose
// parameters lie outside what this program writes (iteration count, salt or
// hash length) accepts nothing, so a planted value cannot make a check run
// for minutes; hashes are compared in constant time.
bool VerifyPIN(std::string_view pin, std::string_view verifier);

}  // namespace corvane::security
