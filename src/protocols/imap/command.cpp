/*
 * Text collects in the last chunk until Literal closes it with a byte count, such as {5} for five
 * bytes, and opens the next. String picks quoting or Literal and keeps the first error.
 */
#include "protocols/imap/command.h"

#include "protocols/imap/quote.h"

namespace corvane::protocols::imap {

Command& Command::Raw(std::string_view s) {
  chunks_.back().append(s);
  return *this;
}

Command& Command::String(std::string_view s, std::string_view what) {
  if (auto st = CheckWireText(s, what); !st) {
    if (!error_) error_ = st.error();
    return *this;
  }
  for (unsigned char c : s) {
    if (c >= 0x80) return Literal(s);
  }
  chunks_.back().append(QuoteIMAP(s));
  return *this;
}

Command& Command::Literal(std::string_view bytes) {
  chunks_.back().append("{").append(std::to_string(bytes.size())).append("}\r\n");
  chunks_.emplace_back(bytes);
  return *this;
}

}  // namespace corvane::protocols::imap
