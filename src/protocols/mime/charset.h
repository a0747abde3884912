// Character sets of received mail, decoded to UTF-8 through iconv.
//
// Labels name a decoder by exact comparison after normalising (trimmed, lower
// case, quotes removed). Several labels share one superset decoder: GBK and
// GB2312 mail goes through GB18030, ISO-8859-1 through Windows-1252, EUC-KR
// through the Unified Hangul Code page, Shift_JIS through Windows-932 (the
// plain Shift_JIS tables lack the NEC rows and map "\" to the yen sign),
// EUC-JP through its Windows-compatible table (the plain one lacks the NEC
// row of circled numbers), and ISO-2022-JP with the same Windows extensions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocols/mime/charset_decoder.h"

namespace corvane::protocols::mime {

namespace detail {

// The decoder for a charset label, or none for UTF-8, US-ASCII, the empty
// label and every label the table does not list.
std::optional<CharsetDecoder> charsetDecoder(std::string_view label);

}  // namespace detail

// The label as the table compares it: white space trimmed, lower-cased, then
// double and single quotes trimmed from both ends.
std::string NormalizeCharsetLabel(std::string_view label);

// Decodes bytes in the given charset to UTF-8. Without a decoder the bytes are
// returned as they are. A byte sequence the charset cannot map becomes U+FFFD
// and decoding goes on after its first byte.
std::string DecodeCharset(std::string_view bytes, std::string_view label);
// Whether every decoder of the table reads these bytes unchanged (US-ASCII
// without the ISO-2022-JP escape and shift controls).
bool ReadsAsASCII(std::string_view bytes);
// DecodeCharset with the decoder already chosen: ASCII bytes as they are,
// ISO-2022-JP by our own reader, every other charset through iconv.
std::string DecodeWith(const CharsetDecoder& decoder, std::string_view bytes);

}  // namespace corvane::protocols::mime
