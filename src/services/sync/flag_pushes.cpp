// Single flag changes (a message read, a star set): queued per account and
// sent in rounds, so that a burst of them (marking a selection one message
// at a time) shares one connection instead of opening one each, which a
// server would refuse beyond its connection limit and drop.
#include <chrono>

#include "services/sync/engine.h"

namespace corvane::services {
namespace {

constexpr std::chrono::milliseconds kRoundLimit(35000);

}  // namespace

void SyncEngine::SyncFlagRemote(const models::MailMessage& message, const std::string& flag, bool value) {
  if (closed_.load()) return;
  auto in = ReadPushInputs("flag push");
  if (!in || !TakesPartInPush(message, *in)) return;
  auto plan = GroupForPush({message}, *in, false);
  for (const auto& why : plan.skipped) LogLine("flag push: " + why);
  if (plan.groups.empty()) return;

  const std::string& account_id = message.AccountID;
  bool start = false;
  {
    std::lock_guard lock(mu_);
    flagQueues_[account_id].push_back({message.FolderID, message.UID, flag, value});
    start = flagDrainers_.insert(account_id).second;
  }
  if (!start) return;  // the running round picks it up
  auto self = shared_from_this();
  if (!tasks_.Spawn([self, account_id](const Context& ctx) { self->DrainFlagQueue(ctx, account_id); })) {
    size_t dropped = 0;
    {
      std::lock_guard lock(mu_);
      dropped = flagQueues_[account_id].size();
      flagQueues_.erase(account_id);
      flagDrainers_.erase(account_id);
    }
    LogLine("flag push: engine closed; " + std::to_string(dropped) + " flag change(s) of " + account_id + " dropped");
  }
}

void SyncEngine::DrainFlagQueue(const Context& group_ctx, const std::string& account_id) {
  for (;;) {
    std::vector<FlagChange> round;
    {
      std::lock_guard lock(mu_);
      auto& queue = flagQueues_[account_id];
      if (queue.empty()) {
        flagQueues_.erase(account_id);
        flagDrainers_.erase(account_id);
        return;
      }
      round.assign(queue.begin(), queue.end());
      queue.clear();
    }
    if (group_ctx.Done()) {
      LogLine("flag push: engine closed; " + std::to_string(round.size()) + " flag change(s) dropped");
      continue;
    }
    // Read again: the account or a folder may have gone meanwhile.
    auto in = ReadPushInputs("flag push");
    if (!in) continue;
    const models::MailAccount* account = in->Account(account_id);
    if (account == nullptr || account->IsDemo) continue;
    auto batches = CoalesceFlagChanges(round);
    RunPushUnit("flag changes of " + std::to_string(round.size()) + " message(s) of " + account->EmailAddress, *account,
                kRoundLimit, [&](IMAPConnectionPtr& conn, const Context& ctx) -> Status {
                  std::optional<Error> first;
                  for (const auto& b : batches) {
                    const models::MailFolder* folder = in->Folder(b.folder_id);
                    if (folder == nullptr || folder->IMAPName.empty()) {
                      if (!first) first = Error("folder " + b.folder_id + " is no longer stored");
                      continue;
                    }
                    PushGroup g{*account, b.folder_id, folder->Role, folder->IMAPName, b.uids};
                    Status st = StoreFlagsOfGroup(conn, ctx, g, b.flag, b.value);
                    if (!st && !first) first = Error::Wrap(st.error(), (b.value ? "set " : "clear ") + b.flag);
                  }
                  if (first) return Fail(*first);
                  return Ok();
                });
  }
}

}  // namespace corvane::services
