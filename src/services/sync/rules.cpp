/*
 * Applies mail rules to a message in memory and works out which server pushes the result needs.
 * The caller keeps a copy of the message, lets applyRulesToIncoming change the original, then
 * gives both to ClassifyRuleResult, which derives the pushes from the difference alone.
 * GroupMovesByTarget later gathers the collected moves into batches.
 */
#include "services/sync/rules.h"

#include <map>
#include <utility>

namespace corvane::services {
namespace {

const models::MailFolder* FindFolderByRole(const std::vector<models::MailFolder>& folders,
                                           const std::string& account_id, const models::FolderRole& role) {
  for (const auto& f : folders) {
    if (f.AccountID == account_id && f.Role == role) return &f;
  }
  return nullptr;
}

// archive and delete: the account's folder of the role, or only the role.
void MoveToRole(models::MailMessage& msg, const std::vector<models::MailFolder>& folders,
                const models::FolderRole& role) {
  // Without such a folder FolderID keeps its old value and only the role changes, which
  // ClassifyRuleResult still counts as a move.
  if (const auto* f = FindFolderByRole(folders, msg.AccountID, role)) msg.FolderID = f->ID;
  msg.FolderRole = role;
}

}  // namespace

std::vector<std::string> detail::applyRulesToIncoming(models::MailMessage& msg,
                                                      const std::vector<models::MailRule>& rules,
                                                      const std::vector<models::MailFolder>& folders) {
  namespace act = models::rule_action;
  std::vector<std::string> skipped;
  for (const auto& rule : rules) {
    // Tests the message as already changed, and no action ends the loop: after a delete rule, a
    // later matching archive rule takes the message out of the trash again.
    if (!rule.Matches(msg)) continue;
    if (rule.Action == act::kStar) {
      msg.IsStarred = true;
    } else if (rule.Action == act::kMarkRead) {
      msg.IsRead = true;
    } else if (rule.Action == act::kArchive) {
      MoveToRole(msg, folders, models::folder_role::kArchive);
    } else if (rule.Action == act::kDelete) {
      MoveToRole(msg, folders, models::folder_role::kTrash);
    } else if (rule.Action == act::kMoveToFolder && !rule.TargetFolderID.empty()) {
      for (const auto& f : folders) {
        if (f.ID != rule.TargetFolderID) continue;
        // A folder of another account cannot hold this account's mail on
        // its server; moving there would push the message to some folder
        // of this account that nobody chose.
        if (f.AccountID != msg.AccountID) {
          skipped.push_back("rule " + rule.ID + " (" + rule.Name + "): target folder " + f.ID + " belongs to account " +
                            f.AccountID + ", not to " + msg.AccountID + "; message " + msg.ID + " stays");
          break;
        }
        msg.FolderID = f.ID;
        msg.FolderRole = f.Role;
        break;
      }
    }
  }
  return skipped;
}

// The pushes get prior because it still holds the UID and folder under which the server knows the
// message. One that was starred and trashed lands in both starred and deleted.
bool ClassifyRuleResult(const models::MailMessage& prior, models::MailMessage& changed, RulePushes& pushes) {
  bool any = false;
  if (changed.IsRead && !prior.IsRead) {
    pushes.read.push_back(prior);
    any = true;
  }
  if (changed.IsStarred && !prior.IsStarred) {
    pushes.starred.push_back(prior);
    any = true;
  }
  if (changed.FolderID != prior.FolderID || changed.FolderRole != prior.FolderRole) {
    // The role decides, so a move_to_folder rule aimed at a trash folder also counts as a delete.
    if (changed.FolderRole == models::folder_role::kTrash) {
      pushes.deleted.push_back(prior);
    } else {
      pushes.moves.push_back({prior, changed.FolderID, changed.FolderRole});
    }
    changed.UID = 0;
    any = true;
  }
  return any;
}

std::vector<MoveBatch> GroupMovesByTarget(const std::vector<RuleMove>& moves) {
  std::vector<MoveBatch> out;
  std::map<std::pair<std::string, std::string>, size_t> index;
  for (const auto& m : moves) {
    // The index holds positions in out, which stay valid when the vector grows. Targets X, Y, X
    // give X position 0 and Y position 1; the third emplace finds X and adds nothing, so X ends
    // with two priors and Y with one.
    auto [it, added] = index.emplace(std::make_pair(m.target_id, m.target_role), out.size());
    if (added) out.push_back({m.target_id, m.target_role, {}});
    out[it->second].priors.push_back(m.prior);
  }
  return out;
}

}  // namespace corvane::services
