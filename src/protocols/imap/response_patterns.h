// The patterns that read single response lines, compiled once and shared
// read-only. They work on bytes (Latin-1 mode), since server text need not
// be valid UTF-8.
#pragma once

#include <re2/re2.h>

namespace corvane::protocols::imap::patterns {

// * LIST (flags) delimiter name: group 1 the flags, 2 the delimiter, 3 a
// quoted name without its quotes, 4 any other name form.
const RE2& List();
const RE2& UIDValidity();  // [UIDVALIDITY n]
const RE2& UIDNext();      // [UIDNEXT n]
const RE2& Exists();       // * n EXISTS

}  // namespace corvane::protocols::imap::patterns
