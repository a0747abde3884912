// Pure readers of the answer lines of LIST, SELECT/EXAMINE and SEARCH, and
// the UID set writer. They know nothing of connections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/records.h"

namespace corvane::protocols::imap {

// Folders from a LIST answer: lines in order, literals in order (a line
// ending in a literal marker takes the next literal as its name, and a
// dropped literal is there as an empty one). Skips
// \Noselect folders, lines that are not LIST lines, empty and repeated
// names; puts an INBOX first when the server listed none.
std::vector<models::MailFolder> ParseListResponse(std::string_view account_id, const std::vector<std::string>& lines,
                                                  const std::vector<std::string>& literals);

// The SELECT counters from its answer lines; 0 when no line qualifies.
uint32_t ParseUIDValidity(const std::vector<std::string>& lines);
uint32_t ParseUIDNext(const std::vector<std::string>& lines);
int64_t ParseExists(const std::vector<std::string>& lines);

// The numbers of every "* SEARCH" line, in the order sent; words that are
// not 32-bit numbers are skipped.
std::vector<uint32_t> ParseSearchUIDs(const std::vector<std::string>& lines);

// Whether a CAPABILITY answer announces cap (compared ignoring case): in a
// "* CAPABILITY" line or a "[CAPABILITY ...]" response code of a line or
// of the tagged status.
bool HasCapability(const std::vector<std::string>& lines, std::string_view status, std::string_view cap);

// "1,5,3": the UIDs as given, no ranges, no sorting.
std::string FormatUIDSet(const std::vector<uint32_t>& uids);

// A decimal number that fits in 32 bits, or nothing.
std::optional<uint32_t> ParseUint32(std::string_view s);

}  // namespace corvane::protocols::imap
