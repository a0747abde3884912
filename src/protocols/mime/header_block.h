// The header block of an internet message or of one MIME part (RFC 5322 §2.2).
//
// Strict on purpose: a line that is neither a field ("name: value") nor the
// continuation of one makes the whole block unreadable, and the caller then
// falls back to treating the bytes as text. Values are unfolded (each line
// break with the white space around it becomes one blank) and trimmed; the
// bytes are otherwise kept, so 8-bit and UTF-8 header text survives.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::protocols::mime {

struct HeaderField {
  std::string_view name;  // as written, without the colon
  std::string value;      // unfolded and trimmed
};

class HeaderBlock {
 public:
  // The value of the first field with this name (compared ignoring ASCII
  // case), or empty.
  std::string_view Get(std::string_view name) const;
  const std::vector<HeaderField>& fields() const { return fields_; }

 private:
  friend struct HeaderReader;
  std::vector<HeaderField> fields_;
};

struct HeaderRead {
  HeaderBlock header;
  std::string_view body;  // everything after the empty line that ends the block
};

// Reads the header block at the start of data. Line ends may be CRLF or LF.
// A block that reaches the end of data without an empty line is accepted when
// it holds at least one field (a header fetched alone); empty data, a first
// line that starts with white space and a line without a field name and colon
// are unreadable (nullopt).
std::optional<HeaderRead> ReadHeaderBlock(std::string_view data);

}  // namespace corvane::protocols::mime
