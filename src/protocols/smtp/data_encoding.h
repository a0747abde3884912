// The bytes that go over the wire after DATA's 354 reply (RFC 5321
// section 4.5.2): every line ends in CR LF, a line that begins with "." gets
// a second one, and the terminating ".\r\n" follows.
#pragma once

#include <string>
#include <string_view>

namespace corvane::protocols::smtp {

// message with bare CR and bare LF turned into CR LF, leading dots doubled,
// a final CR LF added when missing, and the end-of-data line appended.
std::string EncodeDataBlock(std::string_view message);

}  // namespace corvane::protocols::smtp
