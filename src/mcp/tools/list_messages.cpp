// list_messages: summaries of one account's (or every account's) mail in a
// folder role, optionally only unread or starred.
#include <algorithm>

#include "mcp/account_selector.h"
#include "mcp/arguments.h"
#include "mcp/summaries.h"
#include "mcp/tools/tools.h"

namespace corvane::mcp::detail {

Result<std::string> toolListMessages(ToolEnv& env, const Context&, const Json& args) {
  auto account = resolveAccountID(env.store, trimmedArg(args, "account_email"));
  if (!account) return Fail(account.error());

  store::MessageQuery q;
  q.AccountID = *account;
  // "all" lifts the role condition; any other text is a role as written
  // (a role no folder has finds nothing).
  q.FolderRole = trimmedArg(args, "folder_role");
  if (q.FolderRole.empty()) q.FolderRole = models::folder_role::kInbox;
  else if (q.FolderRole == "all") q.FolderRole.clear();
  q.UnreadOnly = boolArg(args, "unread_only");
  q.StarredOnly = boolArg(args, "starred_only");
  q.Limit = static_cast<int>(std::min<int64_t>(intArg(args, "limit", 20), 100));

  auto rows = env.store.QueryMessages(q);
  if (!rows) return Fail(rows.error());
  return summarizeMessages(*rows);
}

}  // namespace corvane::mcp::detail
