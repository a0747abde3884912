// SMTP replies (RFC 5321 section 4.2): a three-digit code and one or more
// text lines, "250-first" ... "250 last". The parser is fed one line at a
// time (without CR LF) and never reads by itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace corvane::protocols::smtp {

struct Reply {
  int code = 0;
  std::vector<std::string> lines;  // the text of each line, after "ddd-" / "ddd "

  // "code text", the lines joined by a blank: the form error texts carry, so
  // a caller sees the server's own words (a 535 stays findable as "535").
  std::string Text() const;
  bool Positive() const { return code >= 200 && code < 400; }
};

// The error of a reply the caller did not want: its text is Reply::Text().
Error ReplyError(const Reply& reply);

class ReplyParser {
 public:
  // A reply of more lines than this is refused (EHLO answers run to a few
  // dozen at most).
  static constexpr size_t kMaxLines = 256;

  // The complete reply when line ends it, nullopt when more lines must
  // follow, or an error for a line that is not part of an SMTP reply. After
  // an error the parser must not be fed again.
  Result<std::optional<Reply>> Feed(std::string_view line);

 private:
  Reply pending_;
};

// A short printable excerpt of server text for error messages.
std::string Excerpt(std::string_view text);

}  // namespace corvane::protocols::smtp
