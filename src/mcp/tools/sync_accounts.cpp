// sync_accounts: a full synchronisation of one account or of all of them,
// run to its end within the request.
#include "mcp/account_selector.h"
#include "mcp/arguments.h"
#include "mcp/tools/tools.h"

namespace corvane::mcp::detail {

Result<std::string> toolSyncAccounts(ToolEnv& env, const Context&, const Json& args) {
  auto account = resolveAccountID(env.store, trimmedArg(args, "account_email"));
  if (!account) return Fail(account.error());
  return Fail("sync_accounts: the sync engine is not part of this build yet");
}

}  // namespace corvane::mcp::detail
