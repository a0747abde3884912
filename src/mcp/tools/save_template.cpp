// save_template: creates or replaces a user template. The answer is the
// record as this tool built it (isBuiltIn false, zero times), not as the
// store then holds it.
#include "common/random.h"
#include "mcp/arguments.h"
#include "mcp/tools/tools.h"
#include "models/json.h"

namespace corvane::mcp::detail {

Result<std::string> toolSaveTemplate(ToolEnv& env, const Context&, const Json& args) {
  models::MailTemplate t;
  t.Name = trimmedArg(args, "name");
  if (t.Name.empty()) return Fail("模板名称 name 不能为空");
  t.ID = trimmedArg(args, "id");
  if (t.ID.empty()) t.ID = NewUUID();
  t.Category = trimmedArg(args, "category");
  if (t.Category.empty()) t.Category = "自定义";
  t.Subject = trimmedArg(args, "subject");
  t.Body = trimmedArg(args, "body");
  if (auto saved = env.store.UpsertTemplate(t); !saved) return Fail(saved.error());
  return models::ToJson(t);
}

}  // namespace corvane::mcp::detail
