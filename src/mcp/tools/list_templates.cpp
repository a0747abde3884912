// list_templates: the user's templates and the built-in ones, writing the
// built-in set first when the table is empty.
#include "mcp/tools/tools.h"
#include "models/json.h"

namespace corvane::mcp::detail {

Result<std::string> toolListTemplates(ToolEnv& env, const Context&, const Json&) {
  // A failed write of the built-in set still lists what is stored.
  (void)env.store.EnsureBuiltInTemplates();
  auto templates = env.store.FetchTemplates();
  if (!templates) return Fail(templates.error());
  return models::ToJsonList(*templates);
}

}  // namespace corvane::mcp::detail
