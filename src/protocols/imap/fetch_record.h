// One FETCH record being assembled from its lines and literals.
//
// A record starts at a "* n FETCH" line and ends when its parentheses
// close; literal bytes are never counted, and inside double-quoted strings
// a backslash escapes the next character. The UID, FLAGS and RFC822.SIZE
// items are read from the lines; the longest literal becomes Raw.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "protocols/imap/records.h"
#include "protocols/imap/response_reader.h"

namespace corvane::protocols::imap {

class FetchRecord {
 public:
  explicit FetchRecord(bool header_mode) : header_mode_(header_mode) {}

  void AddLine(std::string_view line);
  // A literal that followed the last line (kept or dropped by the reader).
  void AddLiteral(ResponsePiece&& literal);
  bool Complete() const { return depth_ <= 0; }
  // The message when the record qualifies: a UID, and Raw bytes (or, for
  // headers, any literal: an empty header block still counts).
  std::optional<IMAPRawMessage> Take();

 private:
  bool header_mode_;
  int64_t depth_ = 0;
  bool saw_literal_ = false;
  IMAPRawMessage msg_;
};

}  // namespace corvane::protocols::imap
