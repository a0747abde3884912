// search_messages: the store's search (its operators included) over every
// account or one.
#include <algorithm>
#include <limits>

#include "mcp/account_selector.h"
#include "mcp/arguments.h"
#include "mcp/summaries.h"
#include "mcp/tools/tools.h"

namespace corvane::mcp::detail {

Result<std::string> toolSearchMessages(ToolEnv& env, const Context&, const Json& args) {
  std::string query = trimmedArg(args, "query");
  if (query.empty()) return Fail("query 参数不能为空");
  auto account = resolveAccountID(env.store, trimmedArg(args, "account_email"));
  if (!account) return Fail(account.error());

  store::MessageQuery q;
  q.AccountID = *account;
  q.SearchText = std::move(query);
  // No upper cap; the store's limit is an int.
  q.Limit = static_cast<int>(std::min<int64_t>(intArg(args, "limit", 25), std::numeric_limits<int>::max()));

  auto rows = env.store.QueryMessages(q);
  if (!rows) return Fail(rows.error());
  return summarizeMessages(*rows);
}

}  // namespace corvane::mcp::detail
