// IMAP string forms of caller text (RFC 3501 section 4.3).
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace corvane::protocols::imap {

// The quoted-string form: NUL, CR and LF removed, '"' and '\' escaped with
// a backslash, the whole in double quotes.
std::string QuoteIMAP(std::string_view s);
// Undoes quoted-string escapes: \" becomes ", then \\ becomes \.
std::string UnescapeIMAPQuoted(std::string_view s);
// s without NUL, CR and LF.
std::string StripCRLF(std::string_view s);

// Caller text that must reach the server exactly or not at all: a CR, LF or
// NUL in it is an error naming what it is ("mailbox name contains ...").
Status CheckWireText(std::string_view s, std::string_view what);
// A flag as STORE and APPEND send it: "\" and an atom, or an atom keyword.
// Flags cannot be quoted, so anything else is an error.
Status CheckFlag(std::string_view flag);
// A space-separated list of flags (APPEND's flag list, may be empty).
Status CheckFlagList(std::string_view flags);

}  // namespace corvane::protocols::imap
