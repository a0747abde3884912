// IMAP modified UTF-7 mailbox names (RFC 3501 section 5.1.3).
//
// Both directions are total: they never fail, and what cannot be translated
// passes through unchanged, so a server name always survives a round trip
// into display text even when the server broke the encoding.
#pragma once

#include <string>
#include <string_view>

namespace corvane::protocols::imap {

// UTF-8 text to the server form: printable ASCII stays (with "&" as "&-"),
// every other run becomes "&", modified Base64 of its UTF-16BE, "-". An
// invalid UTF-8 byte counts as U+FFFD.
std::string ModifiedUTF7Encode(std::string_view utf8);

// The server form to UTF-8. Bytes outside "&...-" groups are copied (a
// server sending raw UTF-8 names survives); a group that is not valid
// Base64 or holds an odd number of bytes is copied as it is; an unpaired
// surrogate becomes U+FFFD.
std::string ModifiedUTF7Decode(std::string_view mutf7);

}  // namespace corvane::protocols::imap
