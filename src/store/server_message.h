// Which message rows are a folder's server messages.
//
// A server message has a UID above 0 and an identifier that is not a local
// one. Local sent copies and drafts are named "<folder id>::local-<8 hex>"
// and "<folder id>::draft-<8 hex>"; the markers are matched exactly where
// they stand, case-sensitively, right after the folder identifier. A plain
// substring test would also catch server mail of a folder whose own name
// contains them ("Local-Archive", "Old::draft-box"), and bookkeeping would then
// never see that mail again.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane::store {

// An SQL condition on the columns of `messages` (unqualified names).
inline constexpr const char* kIsServerMessageSql =
    "uid > 0 AND substr(id, 1, length(folder_id) + 8) NOT IN "
    "(folder_id || '::local-', folder_id || '::draft-')";

// The same test for a record in memory (the pushes of the sync engine).
inline bool IsServerMessage(std::string_view id, std::string_view folder_id, uint32_t uid) {
  if (uid == 0) return false;
  if (!id.starts_with(folder_id)) return true;
  std::string_view marker = id.substr(folder_id.size(), 8);
  return marker != "::local-" && marker != "::draft-";
}

}  // namespace corvane::store
