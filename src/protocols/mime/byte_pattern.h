// Options for the regular expressions that read mail HTML.
#pragma once

#include <re2/re2.h>

namespace corvane::protocols::mime {

// Each byte is one character. A part without a known charset keeps its bytes
// as they came, often not UTF-8, and in UTF-8 mode "." and negated classes
// match no such byte, so a style block holding one would survive. The
// patterns themselves are ASCII, so on valid UTF-8 they match exactly as in
// UTF-8 mode.
inline RE2::Options BytePatternOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

}  // namespace corvane::protocols::mime
