// set_email_note: sets a message's private note, or clears it with an empty
// one. An unknown identifier changes nothing and still answers.
#include "mcp/arguments.h"
#include "mcp/tools/tools.h"

namespace corvane::mcp::detail {

Result<std::string> toolSetEmailNote(ToolEnv& env, const Context&, const Json& args) {
  const std::string id = trimmedArg(args, "message_id");
  if (id.empty()) return Fail("message_id 不能为空");
  const std::string note = trimmedArg(args, "note");
  if (auto saved = env.store.UpdateMessageMeta(id, std::nullopt, note, std::nullopt); !saved) {
    return Fail(saved.error());
  }
  JsonWriter w;
  w.BeginObject().Member("message_id", id).Member("note", note).EndObject();
  return w.Take();
}

}  // namespace corvane::mcp::detail
