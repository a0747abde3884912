// Content-Transfer-Encoding of received parts (RFC 2045 §6).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::protocols::mime {

namespace detail {

// Decodes a part body. "base64" ignores blanks, tabs and line breaks and reads
// padded Base64, else unpadded Base64 after dropping trailing "="; when both
// fail the input is kept. "quoted-printable" is read leniently (an "=" that
// starts no escape stays as it is). Every other name leaves the bytes as they
// are. The name is trimmed and compared ignoring case.
std::string decodeTransferEncoding(std::string_view bytes, std::string_view encoding);

}  // namespace detail

// The decoded form only when decoding changes the bytes; nullopt means "use
// the input as it is" (identity encodings, or Base64 that failed), which
// spares a copy of large bodies.
std::optional<std::string> DecodeTransferEncodingIfNeeded(std::string_view bytes,
                                                          std::string_view encoding);

// Standard Base64, with every blank, tab, CR and LF skipped; padded or (when
// padded is false) without padding. nullopt on any other byte, misplaced
// padding or a bad length.
std::optional<std::string> DecodeBase64Body(std::string_view text, bool padded);

// Quoted-printable decoding: "=XX" (either case), soft line breaks, trailing
// white space of each line dropped; line breaks kept as written.
std::string DecodeQuotedPrintable(std::string_view text);

}  // namespace corvane::protocols::mime
