/*
 * Builds one message from AddLine and AddLiteral calls made in wire order. Lines move the
 * parenthesis depth that Complete tests, and Take then moves the message out, so it is called
 * once, at the end. Since the depth starts at 0, Complete is already true before the first line is
 * added.
 */
#include "protocols/imap/fetch_record.h"

#include "common/utf8.h"
#include "protocols/imap/fetch_items.h"
#include "protocols/imap/responses.h"

namespace corvane::protocols::imap {

void FetchRecord::AddLine(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == '(') {
      ++depth_;
    } else if (c == ')') {
      --depth_;
    }
  }
  if (msg_.UID == 0) {
    if (auto digits = FindUIDItem(line)) msg_.UID = ParseUint32(*digits).value_or(0);
  }
  size_t pos = 0;
  // Each FLAGS item overwrites both booleans, so the last one wins, while UID and Size keep their
  // first nonzero value.
  while (auto flags = FindFlagsItem(line, &pos)) {
    std::string lower = ToLowerASCII(*flags);
    msg_.IsRead = lower.find("\\seen") != std::string::npos;
    msg_.IsStarred = lower.find("\\flagged") != std::string::npos;
  }
  if (msg_.Size == 0) {
    // Eighteen digits fit in int64_t, so std::stoll cannot throw for range here.
    if (auto digits = FindSizeItem(line); digits && digits->size() <= 18) msg_.Size = std::stoll(std::string(*digits));
  }
}

void FetchRecord::AddLiteral(ResponsePiece&& literal) {
  saw_literal_ = true;
  if (literal.literal_size == 0 || !literal.literal_kept) return;
  if (literal.text.size() > msg_.Raw.size()) msg_.Raw = std::move(literal.text);
  if (msg_.Size == 0) msg_.Size = static_cast<int64_t>(literal.literal_size);
}

std::optional<IMAPRawMessage> FetchRecord::Take() {
  if (msg_.UID == 0) return std::nullopt;
  if (msg_.Raw.empty() && !(header_mode_ && saw_literal_)) return std::nullopt;
  return std::move(msg_);
}

}  // namespace corvane::protocols::imap
