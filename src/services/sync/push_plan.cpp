/*
 * Turns lists of local changes into units of work for the server without touching store or
 * network. GroupForPush filters messages through TakesPartInPush and gathers their UIDs by account
 * and folder; ResolveFolderName turns a folder ID or role into a server name. CoalesceFlagChanges
 * reduces a queue to its final values, and SliceUIDs cuts long UID lists into pieces. Lookups
 * return pointers into PushInputs, so they hold only while its vectors stay unchanged.
 */
#include "services/sync/push_plan.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "store/server_message.h"

namespace corvane::services {

const models::MailAccount* PushInputs::Account(const std::string& account_id) const {
  for (const auto& a : accounts) {
    if (a.ID == account_id) return &a;
  }
  return nullptr;
}

const models::MailFolder* PushInputs::Folder(const std::string& folder_id) const {
  for (const auto& f : folders) {
    if (f.ID == folder_id) return &f;
  }
  return nullptr;
}

const models::MailFolder* PushInputs::RoleFolder(const std::string& account_id, const models::FolderRole& role) const {
  for (const auto& f : folders) {
    if (f.AccountID == account_id && f.Role == role) return &f;
  }
  return nullptr;
}

bool TakesPartInPush(const models::MailMessage& message, const PushInputs& in) {
  if (!store::IsServerMessage(message.ID, message.FolderID, message.UID)) return false;
  const models::MailAccount* account = in.Account(message.AccountID);
  return account != nullptr && !account->IsDemo;
}

PushPlan GroupForPush(const std::vector<models::MailMessage>& messages, const PushInputs& in, bool by_role) {
  PushPlan plan;
  // Maps each key to its group's position in plan.groups; seen runs parallel to that vector. UIDs
  // 5 and 7 in folder A, 9 in B and 5 in A again give A with 5 and 7, then B with 9.
  std::map<std::tuple<std::string, std::string, std::string>, size_t> index;
  std::vector<std::set<uint32_t>> seen;
  for (const auto& m : messages) {
    if (!TakesPartInPush(m, in)) continue;
    const models::MailFolder* folder = in.Folder(m.FolderID);
    if (folder == nullptr || folder->IMAPName.empty() || folder->AccountID != m.AccountID) {
      plan.skipped.push_back("message " + m.ID + ": folder " + m.FolderID + " is not a stored folder of account " +
                             m.AccountID);
      continue;
    }
    // Without by_role the role part stays blank, so messages of one folder share a group whatever
    // their roles, and g.role is that of the first.
    auto key = std::make_tuple(m.AccountID, m.FolderID, by_role ? m.FolderRole : std::string());
    auto [it, added] = index.emplace(key, plan.groups.size());
    if (added) {
      PushGroup g;
      g.account = *in.Account(m.AccountID);
      g.folder_id = m.FolderID;
      g.role = m.FolderRole;
      g.source_name = folder->IMAPName;
      plan.groups.push_back(std::move(g));
      seen.emplace_back();
    }
    if (seen[it->second].insert(m.UID).second) plan.groups[it->second].uids.push_back(m.UID);
  }
  return plan;
}

std::string ResolveFolderName(const PushInputs& in, const std::string& account_id, const std::string& folder_id,
                              const models::FolderRole& role) {
  if (!folder_id.empty()) {
    const models::MailFolder* f = in.Folder(folder_id);
    if (f != nullptr && f->AccountID == account_id && !f->IMAPName.empty()) return f->IMAPName;
  }
  // Only the special roles name one folder of an account; the first custom
  // folder has nothing to do with the one that was meant.
  if (role.empty() || role == models::folder_role::kCustom) return "";
  const models::MailFolder* f = in.RoleFolder(account_id, role);
  return f == nullptr ? "" : f->IMAPName;
}

std::vector<FlagBatch> CoalesceFlagChanges(const std::vector<FlagChange>& changes) {
  // The last value of each (folder, UID, flag), remembering where each
  // change stood so that batches keep the order of their first change.
  std::map<std::tuple<std::string, uint32_t, std::string>, std::pair<size_t, bool>> last;
  for (size_t i = 0; i < changes.size(); ++i) {
    const auto& c = changes[i];
    auto key = std::make_tuple(c.folder_id, c.uid, c.flag);
    auto it = last.find(key);
    if (it == last.end()) {
      last.emplace(key, std::make_pair(i, c.value));
    } else {
      // Only the value changes; the first position stays. UID 7 set, UID 8 set, then UID 7
      // cleared, all for one flag and folder, yields a clear batch with 7 before a set batch with
      // 8.
      it->second.second = c.value;
    }
  }
  std::vector<std::pair<size_t, const std::tuple<std::string, uint32_t, std::string>*>> order;
  std::map<const std::tuple<std::string, uint32_t, std::string>*, bool> value_of;
  for (const auto& [key, at] : last) {
    // Points at the key inside last, whose nodes stay put because the map is not changed again.
    // The reference in the loop matters: a copy's address would not outlive its turn.
    order.emplace_back(at.first, &key);
    value_of[&key] = at.second;
  }
  std::sort(order.begin(), order.end());
  std::vector<FlagBatch> batches;
  std::map<std::tuple<std::string, std::string, bool>, size_t> index;
  for (const auto& [pos, key] : order) {
    const auto& [folder_id, uid, flag] = *key;
    bool value = value_of[key];
    auto [it, added] = index.emplace(std::make_tuple(folder_id, flag, value), batches.size());
    if (added) batches.push_back({folder_id, flag, value, {}});
    batches[it->second].uids.push_back(uid);
  }
  return batches;
}

std::vector<std::vector<uint32_t>> SliceUIDs(const std::vector<uint32_t>& uids, size_t n) {
  // With 0 the loop below would never advance. 250 UIDs at n = 100 give slices of 100, 100 and 50;
  // no UIDs give no slices.
  if (n == 0) n = 1;
  std::vector<std::vector<uint32_t>> out;
  for (size_t i = 0; i < uids.size(); i += n) {
    out.emplace_back(uids.begin() + static_cast<std::ptrdiff_t>(i),
                     uids.begin() + static_cast<std::ptrdiff_t>(std::min(uids.size(), i + n)));
  }
  return out;
}

}  // namespace corvane::services
