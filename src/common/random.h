// Secure random bytes and identifiers from OpenSSL's generator.
#pragma once

#include <string>

namespace corvane {

// n random bytes; aborts the process only if the system generator is broken.
std::string RandomBytes(size_t n);
// A random UUID (version 4) in lower-case text form.
std::string NewUUID();
// 2*n lower-case hex digits from n random bytes.
std::string RandomHex(size_t n);
std::string HexEncode(std::string_view data);

}  // namespace corvane
