// Header texts as they go into an outgoing message: RFC 2047 encoded words
// for anything beyond printable ASCII, RFC 5322 quoted strings for names that
// are not plain atoms, and folding of long header lines.
#pragma once

#include <string>
#include <string_view>

namespace corvane::protocols::outgoing {

// Whether text holds a byte outside printable ASCII (a tab is allowed).
bool NeedsEncodedWords(std::string_view text);

// text unchanged when it is printable ASCII; otherwise RFC 2047 encoded words
// ("=?utf-8?b?...?=", each at most 75 characters, never splitting a UTF-8
// sequence) separated by a blank. Invalid UTF-8 is replaced by U+FFFD first,
// since the words declare the utf-8 charset.
std::string EncodeHeaderWord(std::string_view text);

// An RFC 5322 quoted string: text in double quotes with a backslash before
// each double quote and backslash.
std::string QuoteString(std::string_view text);

// One complete header line (without CR LF) folded at blanks so that lines
// stay within 78 characters where a blank allows it, joined by CR LF. Folding
// inserts CR LF before an existing blank, so unfolding gives the line back.
std::string FoldHeaderLine(std::string_view line);

}  // namespace corvane::protocols::outgoing
