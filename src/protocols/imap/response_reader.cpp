/*
 * Splits a byte stream into pieces, keeping partial data in line_ or literal_ between Feed calls.
 * The caller drops the used bytes and feeds the rest again. Input "* 1 FETCH (BODY[] {3}", CR LF,
 * "abc)", CR LF yields a line, the literal "abc" and then the line ")".
 */
#include "protocols/imap/response_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace corvane::protocols::imap {
namespace {

// A short, printable excerpt of server text for error messages.
std::string Excerpt(std::string_view s) {
  constexpr size_t kMax = 60;
  std::string out;
  for (char c : s.substr(0, kMax)) out.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
  if (s.size() > kMax) out += "...";
  return out;
}

}  // namespace

Result<std::optional<uint64_t>> LiteralMarker(std::string_view line) {
  if (!EndsWithLiteralMarker(line)) return std::optional<uint64_t>();
  std::string_view digits = line.substr(line.rfind('{') + 1);
  digits.remove_suffix(1);
  uint64_t n = 0;
  for (char c : digits) {
    uint64_t d = static_cast<uint64_t>(c - '0');
    // number = unsigned 32-bit (RFC 3501 section 9); checked before the
    // multiplication so it cannot wrap.
    if (n > (std::numeric_limits<uint32_t>::max() - d) / 10) {
      return Fail("literal size out of range: {" + Excerpt(digits) + "}");
    }
    n = n * 10 + d;
  }
  return std::optional<uint64_t>(n);
}

bool EndsWithLiteralMarker(std::string_view line) {
  if (line.size() < 3 || line.back() != '}') return false;
  size_t open = line.rfind('{');
  // At least one digit must stand between the braces, so "{}" is no marker.
  if (open == std::string_view::npos || open + 2 > line.size() - 1) return false;
  for (char c : line.substr(open + 1, line.size() - open - 2)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Result<std::optional<ResponsePiece>> ResponseReader::Feed(std::string_view data, size_t* used) {
  *used = 0;
  // An empty literal passes straight through with *used at 0 and is returned even when data is
  // empty, so zero used bytes does not mean that nothing was produced.
  if (in_literal_) {
    size_t take = static_cast<size_t>(std::min<uint64_t>(literal_left_, data.size()));
    if (literal_.literal_kept) literal_.text.append(data.data(), take);
    literal_left_ -= take;
    *used = take;
    if (literal_left_ > 0) return std::optional<ResponsePiece>();
    in_literal_ = false;
    return std::optional<ResponsePiece>(std::move(literal_));
  }
  const char* nl = static_cast<const char*>(std::memchr(data.data(), '\n', data.size()));
  size_t take = nl != nullptr ? static_cast<size_t>(nl - data.data()) : data.size();
  // Capping the subtracted length at the limit keeps the unsigned difference from wrapping. A line
  // of exactly the limit still passes, and a CR counts towards it.
  if (take > limits_.max_line_bytes - std::min(limits_.max_line_bytes, line_.size())) {
    *used = take;
    std::string start = line_.substr(0, 64);
    start.append(data.substr(0, std::min<size_t>(take, 64)));
    return Fail("response line longer than " + std::to_string(limits_.max_line_bytes) + " bytes: " + Excerpt(start));
  }
  line_.append(data.data(), take);
  *used = take;
  if (nl == nullptr) return std::optional<ResponsePiece>();
  *used += 1;
  while (!line_.empty() && (line_.back() == '\r' || line_.back() == '\n')) line_.pop_back();
  ResponsePiece piece;
  piece.kind = ResponsePiece::Kind::kLine;
  piece.text = std::move(line_);
  // A moved-from string has an unspecified value, so it is cleared before the next line is
  // appended.
  line_.clear();
  auto marker = LiteralMarker(piece.text);
  if (!marker) return std::unexpected(marker.error());
  if (*marker) {
    in_literal_ = true;
    literal_left_ = **marker;
    literal_ = ResponsePiece{};
    literal_.kind = ResponsePiece::Kind::kLiteral;
    literal_.literal_size = **marker;
    literal_.literal_kept = **marker <= limits_.max_kept_literal_bytes;
    // At most 1 MiB is reserved up front, so a large announced size does not claim its memory
    // before the bytes arrive.
    if (literal_.literal_kept) literal_.text.reserve(static_cast<size_t>(std::min<uint64_t>(**marker, 1 << 20)));
  }
  return std::optional<ResponsePiece>(std::move(piece));
}

}  // namespace corvane::protocols::imap
