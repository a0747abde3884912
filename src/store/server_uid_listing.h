// The complete set of UIDs that a server listed for one folder.
//
// Pruning deletes every stored server message whose UID is missing from the
// listing, so an empty listing empties the folder. Only a real answer of the
// server may therefore stand for "the folder has no messages": the type has
// no default value, and the engine makes one only from a search that
// succeeded. A failed or skipped search has no listing and cannot prune.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace corvane::store {

class ServerUIDListing {
 public:
  // The UIDs of a successful UID SEARCH ALL (or an equivalent full listing).
  static ServerUIDListing FromServerAnswer(std::set<uint32_t> uids) { return ServerUIDListing(std::move(uids)); }
  static ServerUIDListing FromServerAnswer(const std::vector<uint32_t>& uids) {
    return ServerUIDListing(std::set<uint32_t>(uids.begin(), uids.end()));
  }

  const std::set<uint32_t>& uids() const { return uids_; }
  bool Contains(uint32_t uid) const { return uids_.contains(uid); }

 private:
  explicit ServerUIDListing(std::set<uint32_t> uids) : uids_(std::move(uids)) {}
  std::set<uint32_t> uids_;
};

// The server's read and starred marks of one message.
struct ServerFlags {
  bool read = false;
  bool starred = false;
};

}  // namespace corvane::store
