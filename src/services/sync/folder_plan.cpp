/*
 * Turns folder lists, UID lists and counts into decisions, keeping no state between calls, so the
 * functions can be called in any order. The selectors that take server UIDs pass them through
 * Normalised first, and their windows and searches depend on its ascending, duplicate-free result.
 * FolderWindow also supplies the threshold of the skip rule, so changing a window size changes
 * when a folder goes unsearched.
 */
#include "services/sync/folder_plan.h"

#include <algorithm>

namespace corvane::services {
namespace {

namespace role = models::folder_role;

bool IsSpecialRole(const models::FolderRole& r) {
  return r == role::kSent || r == role::kDrafts || r == role::kArchive || r == role::kAllMail || r == role::kTrash ||
         r == role::kJunk;
}

// Ascending, without repeats and without 0.
std::vector<uint32_t> Normalised(const std::vector<uint32_t>& uids) {
  std::vector<uint32_t> out(uids);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  // After sorting and removing repeats, a 0 can only stand once and at the front.
  if (!out.empty() && out.front() == 0) out.erase(out.begin());
  return out;
}

}  // namespace

std::vector<models::MailFolder> BuildFolderPlan(const std::vector<models::MailFolder>& listed) {
  std::vector<models::MailFolder> plan;
  for (const auto& f : listed) {
    if (f.Role == role::kInbox) plan.push_back(f);
  }
  for (const auto& f : listed) {
    if (IsSpecialRole(f.Role)) plan.push_back(f);
  }
  size_t custom = 0;
  for (const auto& f : listed) {
    if (f.Role != role::kCustom) continue;
    // Compares the count before this folder: custom folders 1 to 80 see 0 to 79 and are added, the
    // 81st sees 80 and ends the loop.
    if (custom++ == kMaxCustomFolders) break;
    plan.push_back(f);
  }
  return plan;
}

size_t FolderWindow(const models::FolderRole& r) {
  if (r == role::kInbox) return kInboxWindow;
  if (r == role::kCustom) return kCustomFolderWindow;
  return kSpecialFolderWindow;
}

bool ShouldSkipUnchangedFolderSearch(const FolderSkipInputs& in) {
  if (in.role == role::kInbox || in.role == role::kArchive) return false;
  if (in.stored_uid_validity == 0 || in.server_uid_validity == 0 || in.stored_uid_validity != in.server_uid_validity) {
    return false;
  }
  if (in.server_exists == 0 && in.stored_count == 0) return true;
  // More stored than the server holds: something stored is gone there.
  if (in.server_exists >= 0 && in.stored_count > static_cast<uint64_t>(in.server_exists)) return false;
  // A negative server_exists counts as 0 here, which leaves the decision to UIDNEXT and the
  // highest stored UID. A custom folder with 1000 messages on the server wants 200: with 200
  // stored and 950 the highest, UIDNEXT 951 skips it and 952 does not.
  uint64_t wanted = std::min<uint64_t>(FolderWindow(in.role), in.server_exists < 0 ? 0 : in.server_exists);
  // Widened to 64 bits so that adding 1 to the largest 32-bit UID cannot wrap to 0.
  return in.highest_stored != 0 && in.stored_count >= wanted && in.server_uid_next > 0 &&
         static_cast<uint64_t>(in.server_uid_next) <= static_cast<uint64_t>(in.highest_stored) + 1;
}

std::vector<uint32_t> NewUIDsToFetch(const std::vector<uint32_t>& server_uids, const std::set<uint32_t>& stored,
                                     size_t window) {
  std::vector<uint32_t> all = Normalised(server_uids);
  // The window is cut before stored UIDs are removed, so gaps inside it are filled without
  // reaching further back. With UIDs 3, 5, 8, 9, a window of 3 and 8 stored, from is 1 and the
  // result is 9, 5.
  size_t from = all.size() > window ? all.size() - window : 0;
  std::vector<uint32_t> out;
  for (size_t i = all.size(); i > from; --i) {
    if (!stored.contains(all[i - 1])) out.push_back(all[i - 1]);
  }
  return out;
}

std::vector<uint32_t> OlderUIDsToFetch(const std::vector<uint32_t>& server_uids, uint32_t lowest_stored,
                                       size_t batch) {
  std::vector<uint32_t> all = Normalised(server_uids);
  // lower_bound stops at the first UID not below lowest_stored, and the loop steps back before
  // reading, so that UID is excluded: 10, 20, 30 with lowest 30 and batch 1 gives 20.
  auto end = lowest_stored == 0 ? all.end() : std::lower_bound(all.begin(), all.end(), lowest_stored);
  std::vector<uint32_t> out;
  for (auto it = end; it != all.begin() && out.size() < batch;) out.push_back(*--it);
  return out;
}

std::vector<uint32_t> NewestUIDs(const std::vector<uint32_t>& server_uids, size_t n) {
  std::vector<uint32_t> all = Normalised(server_uids);
  if (all.size() > n) all.erase(all.begin(), all.end() - static_cast<std::ptrdiff_t>(n));
  return all;
}

std::vector<uint32_t> MissingUIDs(const std::vector<uint32_t>& chunk,
                                  const std::vector<protocols::imap::IMAPRawMessage>& arrived) {
  std::set<uint32_t> got;
  for (const auto& m : arrived) got.insert(m.UID);
  std::vector<uint32_t> out;
  for (uint32_t uid : chunk) {
    if (!got.contains(uid)) out.push_back(uid);
  }
  return out;
}

}  // namespace corvane::services
