// The user's mail rules applied in memory: to newly fetched inbox mail
// before it is stored, and to stored inbox mail on request. Pure: a message,
// the rules and a folder list in; the changed message and the pushes that
// carry the change to the server out. A rule never deletes for good:
// "delete" moves to the account's trash.
#pragma once

#include <string>
#include <vector>

#include "models/records.h"

namespace corvane::services {

// A message that the rules moved: as it was before, and where to.
struct RuleMove {
  models::MailMessage prior;
  std::string target_id;
  models::FolderRole target_role;
};

// The pushes of a batch of messages, each holding the messages as they
// were before the rules.
struct RulePushes {
  std::vector<models::MailMessage> read;     // newly marked read
  std::vector<models::MailMessage> starred;  // newly starred
  std::vector<models::MailMessage> deleted;  // sent to the trash
  std::vector<RuleMove> moves;

  bool empty() const { return read.empty() && starred.empty() && deleted.empty() && moves.empty(); }
};

namespace detail {

// Runs every rule in list order (newest first) over msg, each matching the
// message as the earlier ones left it; every match acts, and the last rule
// that changes the folder wins. "archive" and "delete" take the account's
// first folder of that role from folders (the role alone when there is
// none); "move_to_folder" takes the folder with the rule's target ID, but
// only when it belongs to the message's account. Answers why rules were
// skipped (a target of another account), for the log.
std::vector<std::string> applyRulesToIncoming(models::MailMessage& msg, const std::vector<models::MailRule>& rules,
                                              const std::vector<models::MailFolder>& folders);

}  // namespace detail

// Compares the changed message with its prior copy and adds the prior copy
// to the pushes: newly read, newly starred, moved to "trash" (delete) or
// elsewhere (a move). A message whose folder or role changed gets UID 0: it
// is stored as a placeholder in its new folder until the server's copy
// arrives there. True when read, starred, folder or role changed.
bool ClassifyRuleResult(const models::MailMessage& prior, models::MailMessage& changed, RulePushes& pushes);

// The moves of a batch by target: one entry per target folder (and role),
// in the order of their first message, carrying every message bound there.
struct MoveBatch {
  std::string target_id;
  models::FolderRole target_role;
  std::vector<models::MailMessage> priors;
};
std::vector<MoveBatch> GroupMovesByTarget(const std::vector<RuleMove>& moves);

}  // namespace corvane::services
