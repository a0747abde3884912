// UID SEARCH: all, above a known UID, or by one header.
#include <algorithm>
#include <limits>

#include "protocols/imap/client.h"
#include "protocols/imap/responses.h"

namespace corvane::protocols::imap {

Result<std::vector<uint32_t>> IMAPClient::UIDSearchAll() { return UIDSearchAfter(0); }

Result<std::vector<uint32_t>> IMAPClient::UIDSearchAfter(uint32_t after) {
  // No UID lies above the largest one; "UID n+1:*" would wrap to 0:* and
  // list the whole folder.
  if (after == std::numeric_limits<uint32_t>::max()) return std::vector<uint32_t>{};
  Response r = Cmd(after == 0 ? std::string("UID SEARCH ALL") : "UID SEARCH UID " + std::to_string(after + 1) + ":*");
  if (!r.result) return std::unexpected(r.result.error());
  std::vector<uint32_t> uids = ParseSearchUIDs(r.lines);
  // "n:*" always matches the folder's last message (RFC 3501 section
  // 6.4.8), even when its UID is below n.
  std::erase_if(uids, [after](uint32_t u) { return u <= after; });
  std::sort(uids.begin(), uids.end());
  return uids;
}

Result<std::vector<uint32_t>> IMAPClient::UIDSearchHeader(std::string_view field, std::string_view value) {
  Command cmd("UID SEARCH HEADER ");
  cmd.String(field, "header field").Raw(" ").String(value, "search value");
  Response r = Cmd(cmd);
  if (!r.result) return std::unexpected(r.result.error());
  std::vector<uint32_t> uids = ParseSearchUIDs(r.lines);
  std::sort(uids.begin(), uids.end());
  return uids;
}

}  // namespace corvane::protocols::imap
