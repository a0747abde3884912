// Framing of IMAP server output into lines and literals.
//
// The reader is fed bytes and never reads: Feed() takes what the socket
// gave, uses as much as completes the next piece, and says how much it used.
// A line ending in "{N}" (RFC 3501 section 4.3) announces a literal of N
// bytes, which follow the line's CR LF and are handed out as their own
// piece; the text after the literal is the next line. Limits are checked
// before memory is committed: a line is capped (64 MiB by default), N is
// parsed with an overflow check and must fit the 32-bit number of the
// grammar, and a literal above the keep limit is counted off and dropped
// without ever being held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace corvane::protocols::imap {

struct ReaderLimits {
  size_t max_line_bytes = size_t{64} << 20;
  // Literals up to this size are kept; larger ones are read and dropped.
  uint64_t max_kept_literal_bytes = 52428800;
};

struct ResponsePiece {
  enum class Kind { kLine, kLiteral };
  Kind kind = Kind::kLine;
  // The line without its CR LF, or the literal's bytes (empty when dropped).
  std::string text;
  // For a literal: its announced size and whether its bytes were kept.
  uint64_t literal_size = 0;
  bool literal_kept = false;
};

// What holding one piece costs beyond its bytes (the string object, its
// heap block, a vector's growth slack). Answer budgets charge it, so a flood
// of empty lines meets the same cap as a flood of long ones.
inline constexpr size_t kHeldPieceOverheadBytes = 128;

// The size a line announces with a trailing "{N}", or nothing when it has
// none. A marker whose number overflows 32 bits is an error.
Result<std::optional<uint64_t>> LiteralMarker(std::string_view line);
// Whether line ends in "{digits}", whatever the number.
bool EndsWithLiteralMarker(std::string_view line);

class ResponseReader {
 public:
  explicit ResponseReader(ReaderLimits limits = {}) : limits_(limits) {}

  // Takes bytes from data; *used says how many. Returns the next complete
  // piece, or nothing when all of data was used and more is needed. After
  // an error the stream cannot be resynchronised and the reader must not be
  // fed again.
  Result<std::optional<ResponsePiece>> Feed(std::string_view data, size_t* used);

  // Applies from the next literal on (the FETCH reader keeps one byte more
  // than the plain response reader).
  void SetKeptLiteralLimit(uint64_t bytes) { limits_.max_kept_literal_bytes = bytes; }
  const ReaderLimits& limits() const { return limits_; }
  // Whether a piece (an empty literal) is complete without more bytes.
  bool PieceReady() const { return in_literal_ && literal_left_ == 0; }
  // Whether the reader is between pieces (no partial line or literal).
  bool AtBoundary() const { return !in_literal_ && line_.empty(); }

 private:
  ReaderLimits limits_;
  std::string line_;
  bool in_literal_ = false;
  uint64_t literal_left_ = 0;
  ResponsePiece literal_;
};

}  // namespace corvane::protocols::imap
