// RFC 2047 encoded words in header values.
#pragma once

#include <string>
#include <string_view>

namespace corvane::protocols::mime {

// Decodes every "=?charset?B|Q?text?=" of a header value to UTF-8; the white
// space between two adjacent encoded words is dropped. UTF-8 words are taken
// as they are, ISO-8859-1 as Latin-1, US-ASCII with bytes of 0x80 and above as
// U+FFFD; other charsets go through the charset table, and a charset it does
// not know passes the decoded bytes through. A word that does not decode
// (bad Base64, a bad Q escape, an unknown encoding letter) stays as written.
std::string DecodeMIMEHeader(std::string_view value);

}  // namespace corvane::protocols::mime
