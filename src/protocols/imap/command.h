// The encoder of one IMAP command line with its literals.
//
// A command is cut into chunks at each synchronizing literal: every chunk
// but the last ends in "{N}" CR LF, and the sender waits for the server's
// "+" before the next one (RFC 3501 section 7.5). The tag and the final
// CR LF are the sender's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace corvane::protocols::imap {

class Command {
 public:
  explicit Command(std::string_view verb) { chunks_.emplace_back(verb); }

  // Protocol text written as it is (keywords, numbers, UID sets, checked
  // flags). Never caller text.
  Command& Raw(std::string_view s);
  // Caller text as an astring: quoted when it is 7-bit, else a literal so
  // that 8-bit bytes are sent exactly. CR, LF or NUL make the command
  // unsendable (error() names what).
  Command& String(std::string_view s, std::string_view what);
  // Bytes as a literal, whatever they hold.
  Command& Literal(std::string_view bytes);

  const std::vector<std::string>& chunks() const { return chunks_; }
  const std::optional<Error>& error() const { return error_; }

 private:
  std::vector<std::string> chunks_;
  std::optional<Error> error_;
};

}  // namespace corvane::protocols::imap
