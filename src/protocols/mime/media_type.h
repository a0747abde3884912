// Media types and dispositions with parameters (RFC 2045 §5.1, RFC 2183),
// including RFC 2231 parameter values: continuations ("name*0", "name*1"),
// percent-encoded values with a charset ("name*=gb2312''%C4%E3"), and both
// together.
//
// The reader is careful rather than strict where senders commonly go wrong:
// an unquoted value runs to the next ";" (file names with blanks, encoded
// words), a missing closing quote ends the value at the end of the field, and
// a parameter that appears twice keeps its first value. A parameter without
// a name or without "=" ("text/html; charset") is malformed: the list ends
// there, the ones before it are kept, and params_valid tells the caller, who
// decides (a received part's Content-Type then counts as unreadable).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::protocols::mime {

struct MediaType {
  // Lower-cased "type/subtype", or the single token of a disposition. Empty
  // when the main value is not a token (optionally followed by "/" token).
  std::string type;
  bool valid = false;
  // False when a parameter was malformed (see above).
  bool params_valid = true;
  // Lower-cased names; values unquoted and, for RFC 2231 forms, assembled and
  // decoded to UTF-8.
  std::vector<std::pair<std::string, std::string>> params;

  // The value of a parameter (name in lower case), or empty.
  std::string_view Param(std::string_view name) const;
};

MediaType ParseMediaType(std::string_view value);

}  // namespace corvane::protocols::mime
