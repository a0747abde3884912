// The rules at work: on each incoming chunk of inbox mail, and over the
// stored inbox on request; their results go to the store and, as
// background pushes, to the servers.
#include "services/sync/engine.h"

namespace corvane::services {
namespace {

// The newest stored inbox messages that a manual run looks at.
constexpr int kRunRulesLimit = 500;

}  // namespace

RulePushes SyncEngine::ApplyRulesToChunk(std::vector<models::MailMessage>& chunk,
                                         const std::vector<models::MailRule>& rules,
                                         const std::vector<models::MailFolder>& folders) {
  RulePushes pushes;
  if (rules.empty()) return pushes;
  for (auto& msg : chunk) {
    if (msg.FolderRole != models::folder_role::kInbox) continue;
    models::MailMessage prior = msg;
    for (const auto& why : detail::applyRulesToIncoming(msg, rules, folders)) LogLine(why);
    ClassifyRuleResult(prior, msg, pushes);
  }
  return pushes;
}

void SyncEngine::StartRulePushes(RulePushes pushes) {
  if (pushes.empty()) return;
  auto self = shared_from_this();
  // One task, in this order: the flags first, so that they travel with a
  // message the rules also move (MOVE and COPY keep a message's flags; a
  // STORE after the move would find the UID gone and change nothing).
  bool started = Spawn([self, pushes = std::move(pushes)](const Context&) {
    if (!pushes.read.empty()) self->PushRemoteBatchFlags(pushes.read, "\\Seen", true);
    if (!pushes.starred.empty()) self->PushRemoteBatchFlags(pushes.starred, "\\Flagged", true);
    if (!pushes.deleted.empty()) self->PushRemoteDelete(pushes.deleted);
    // One move per target folder: the messages bound for it share a
    // connection (per source folder) instead of one connection each.
    for (const auto& batch : GroupMovesByTarget(pushes.moves)) {
      self->PushRemoteMove(batch.priors, batch.target_id, batch.target_role);
    }
  });
  if (!started) LogLine("rule push: engine closed; the rules' changes stay local");
}

Result<int> SyncEngine::RunRulesNow() {
  auto rules = store_->FetchRules();
  if (!rules) return Fail(rules.error());
  std::vector<models::MailFolder> folders;
  if (auto f = store_->FetchFolders()) folders = std::move(*f);
  store::MessageQuery query;
  query.FolderRole = models::folder_role::kInbox;
  query.Limit = kRunRulesLimit;
  query.IncludeBodies = true;  // so that "body" rules see loaded bodies
  auto messages = store_->QueryMessages(query);
  if (!messages) return Fail(messages.error());

  RulePushes pushes;
  int changed = 0;
  for (const auto& prior : *messages) {
    models::MailMessage msg = prior;
    for (const auto& why : detail::applyRulesToIncoming(msg, *rules, folders)) LogLine(why);
    if (!ClassifyRuleResult(prior, msg, pushes)) continue;
    if (msg.FolderID != prior.FolderID || msg.FolderRole != prior.FolderRole) {
      if (auto st = store_->MoveMessageFolder(msg.ID, msg.FolderID, msg.FolderRole); !st) {
        LogLine("rules: move " + msg.ID + " in the store: " + st.error().Text());
      }
    }
    if (auto st = store_->UpsertMessages({msg}); !st) {
      LogLine("rules: store " + msg.ID + ": " + st.error().Text());
    }
    ++changed;
  }
  StartRulePushes(std::move(pushes));
  return changed;
}

}  // namespace corvane::services
