// ISO-2022-JP (RFC 1468) as Japanese mail actually uses it: besides ASCII,
// JIS X 0201 Roman and JIS X 0208, senders on Windows put in half-width
// katakana (ESC ( I) and the NEC and IBM rows of Windows-932 (circled
// numbers and the like). glibc's decoders refuse those, so the double-byte
// runs are moved to Shift_JIS arithmetically and read as Windows-932.
#pragma once

#include <string>
#include <string_view>

namespace corvane::protocols::mime {

// UTF-8 text of ISO-2022-JP bytes; anything it cannot read (an unknown
// escape, an 8-bit byte, a JIS X 0212 pair, a pair cut off) becomes U+FFFD.
std::string DecodeISO2022JP(std::string_view bytes);

}  // namespace corvane::protocols::mime
