// delete_template: removes a template by identifier; an identifier that
// matches nothing still answers as deleted.
#include "mcp/arguments.h"
#include "mcp/tools/tools.h"

namespace corvane::mcp::detail {

Result<std::string> toolDeleteTemplate(ToolEnv& env, const Context&, const Json& args) {
  const std::string id = trimmedArg(args, "id");
  if (id.empty()) return Fail("模板 id 不能为空");
  if (auto deleted = env.store.DeleteTemplate(id); !deleted) return Fail(deleted.error());
  JsonWriter w;
  w.BeginObject().Member("deleted", id).EndObject();
  return w.Take();
}

}  // namespace corvane::mcp::detail
