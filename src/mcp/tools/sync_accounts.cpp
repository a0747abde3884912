// sync_accounts: a full synchronisation of one account (enabled or not; the
// engine decides what to skip) or of every enabled account, run to its end
// within the request and under the request's context, with no time limit
// of its own.
#include "mcp/account_selector.h"
#include "mcp/arguments.h"
#include "mcp/tools/tools.h"

namespace corvane::mcp::detail {

Result<std::string> toolSyncAccounts(ToolEnv& env, const Context& ctx, const Json& args) {
  auto account_id = resolveAccountID(env.store, trimmedArg(args, "account_email"));
  if (!account_id) return Fail(account_id.error());
  JsonWriter w;
  if (!account_id->empty()) {
    // Read again: the account may have gone since it was resolved.
    std::vector<models::MailAccount> accounts = env.store.FetchAccounts().value_or(std::vector<models::MailAccount>{});
    for (const auto& a : accounts) {
      if (a.ID != *account_id) continue;
      auto stored = env.engine.SyncAccount(ctx, a);
      if (!stored) return Fail(stored.error());
      w.BeginObject().Member("new_messages", *stored).Member("synced_account", a.EmailAddress).EndObject();
      return w.Take();
    }
  }
  services::SyncAllResult all = env.engine.SyncAllAccounts(ctx);
  if (!all.status) return Fail(all.status.error());
  w.BeginObject().Member("new_messages", all.stored).EndObject();
  return w.Take();
}

}  // namespace corvane::mcp::detail
