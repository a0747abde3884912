/*
 * Builds the JSON-RPC envelopes and the tool result carried inside one, with the order of the
 * writer calls giving the order of the members.
 */
#include "mcp/reply.h"

namespace corvane::mcp::detail {

std::string mcpOK(const Json& id, std::string_view result_json) {
  JsonWriter w;
  // The result goes in as raw JSON, since writing it as a text value would put {} in quotes.
  w.BeginObject().Key("id").Value(id).Member("jsonrpc", "2.0").Key("result").Raw(result_json).EndObject();
  return w.Take();
}

std::string mcpErr(const Json& id, int code, std::string_view message) {
  JsonWriter w;
  w.BeginObject()
      .Key("error").BeginObject().Member("code", code).Member("message", message).EndObject()
      .Key("id").Value(id)
      .Member("jsonrpc", "2.0")
      .EndObject();
  return w.Take();
}

ToolResult mcpToolError(std::string text) { return ToolResult{std::move(text), true}; }

// A text that itself holds JSON is written as a string, so the client must parse it again.
std::string EncodeToolResult(const ToolResult& result) {
  JsonWriter w;
  w.BeginObject()
      .Key("content").BeginArray()
      .BeginObject().Member("text", result.text).Member("type", "text").EndObject()
      .EndArray()
      .Member("isError", result.is_error)
      .EndObject();
  return w.Take();
}

}  // namespace corvane::mcp::detail
