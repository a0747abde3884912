// Scanners for the items of a FETCH line, on the hot path of every header
// fetch. Each does what its pattern says, without a regex engine:
//   UID          (?i)\bUID\s+(\d+)
//   FLAGS        (?i)\bFLAGS\s+\(([^)]*)\)
//   RFC822.SIZE  (?i)\bRFC822\.SIZE\s+(\d+)
// with \b, \s and \d in their ASCII meaning. A match is the first one in
// the line.
#pragma once

#include <optional>
#include <string_view>

namespace corvane::protocols::imap {

// The digits after the first UID item, or nothing.
std::optional<std::string_view> FindUIDItem(std::string_view line);
std::optional<std::string_view> FindSizeItem(std::string_view line);
// The text inside the parentheses of the first FLAGS item found at or
// after *pos; *pos moves past it, so repeated calls visit every item.
std::optional<std::string_view> FindFlagsItem(std::string_view line, size_t* pos);
// Whether line holds "FETCH" in any case.
bool ContainsFetch(std::string_view line);

}  // namespace corvane::protocols::imap
