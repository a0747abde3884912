// Planning remote pushes: which messages take part, how they group into
// units of work (one connection each) and which server folders they name.
// Pure: stored accounts and folders in, groups out; the pushes carry them
// out on connections.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "models/records.h"

namespace corvane::services {

// The store's accounts and folders as read at the start of a push.
struct PushInputs {
  std::vector<models::MailAccount> accounts;
  std::vector<models::MailFolder> folders;

  const models::MailAccount* Account(const std::string& account_id) const;
  const models::MailFolder* Folder(const std::string& folder_id) const;
  // The account's first folder of the role, in the store's order.
  const models::MailFolder* RoleFolder(const std::string& account_id, const models::FolderRole& role) const;
};

// Whether the message takes part in pushes: a server message (UID above 0,
// neither local marker right after its folder ID) of a stored account that
// is not a demo account.
bool TakesPartInPush(const models::MailMessage& message, const PushInputs& in);

// One unit of work: the UIDs of one account's messages in one server folder.
struct PushGroup {
  models::MailAccount account;
  std::string folder_id;
  models::FolderRole role;     // the messages' role (deletions group by it too)
  std::string source_name;     // the folder's server name
  std::vector<uint32_t> uids;  // in the order given, no repeats
};

struct PushPlan {
  std::vector<PushGroup> groups;     // in the order their first message came
  std::vector<std::string> skipped;  // why messages that took part were left out
};

// Groups the taking-part messages by account and folder (and role, when
// by_role). A message whose folder the store does not know, or knows
// without a server name or under another account, is left out with a
// reason: its UID means nothing in any other folder.
PushPlan GroupForPush(const std::vector<models::MailMessage>& messages, const PushInputs& in, bool by_role);

// A push's groups and the store's view they were planned on.
struct PlannedPush {
  PushInputs in;
  PushPlan plan;
};

// The server name of the folder a move or restore names: the folder with
// folder_id when it is stored and belongs to the account, else the
// account's folder of the role. "" when neither gives a name. The role
// "custom" names no particular folder and is never looked up.
std::string ResolveFolderName(const PushInputs& in, const std::string& account_id, const std::string& folder_id,
                              const models::FolderRole& role);

// One queued flag change of SyncFlagRemote.
struct FlagChange {
  std::string folder_id;
  uint32_t uid = 0;
  std::string flag;
  bool value = false;
};

// One round of queued flag changes for one folder, flag and value.
struct FlagBatch {
  std::string folder_id;
  std::string flag;
  bool value = false;
  std::vector<uint32_t> uids;
};

// The queue in batches: the last change of a (folder, UID, flag) wins, and
// batches come in the order their first change was queued.
std::vector<FlagBatch> CoalesceFlagChanges(const std::vector<FlagChange>& changes);

// UIDs in slices of at most n (n >= 1).
std::vector<std::vector<uint32_t>> SliceUIDs(const std::vector<uint32_t>& uids, size_t n);

}  // namespace corvane::services
