// list_todo_emails: mail with a snooze time, a label or a note, outside the
// trash, over every account.
#include <algorithm>
#include <limits>

#include "mcp/arguments.h"
#include "mcp/summaries.h"
#include "mcp/tools/tools.h"

namespace corvane::mcp::detail {

Result<std::string> toolListTodoEmails(ToolEnv& env, const Context&, const Json& args) {
  store::MessageQuery q;
  q.TodoOnly = true;
  q.Limit = static_cast<int>(std::min<int64_t>(intArg(args, "limit", 50), std::numeric_limits<int>::max()));
  auto rows = env.store.QueryMessages(q);
  if (!rows) return Fail(rows.error());
  return summarizeMessages(*rows);
}

}  // namespace corvane::mcp::detail
