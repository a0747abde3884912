// set_email_label: sets a message's label, or clears it with an empty one.
// An unknown identifier changes nothing and still answers.
#include "mcp/arguments.h"
#include "mcp/tools/tools.h"

namespace corvane::mcp::detail {

Result<std::string> toolSetEmailLabel(ToolEnv& env, const Context&, const Json& args) {
  const std::string id = trimmedArg(args, "message_id");
  if (id.empty()) return Fail("message_id 不能为空");
  const std::string label = trimmedArg(args, "label");
  if (auto saved = env.store.UpdateMessageMeta(id, label, std::nullopt, std::nullopt); !saved) {
    return Fail(saved.error());
  }
  JsonWriter w;
  w.BeginObject().Member("label", label).Member("message_id", id).EndObject();
  return w.Take();
}

}  // namespace corvane::mcp::detail
