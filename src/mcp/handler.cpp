/*
 * Decodes one request line, routes it by method name and wraps the outcome as a JSON-RPC reply.
 * HandleLine settles blank lines, undecodable lines, missing methods and notifications in that
 * order before it looks at the method name. A tool call goes on through callTool to the
 * dispatcher, which gets the store and engine held in env_.
 */
#include "mcp/handler.h"

#include "common/utf8.h"
#include "common/version.h"
#include "mcp/reply.h"
#include "mcp/request.h"
#include "mcp/tool_schemas.h"

namespace corvane::mcp {
namespace {

std::string InitializeResult() {
  JsonWriter w;
  w.BeginObject()
      .Key("capabilities").BeginObject().Key("tools").BeginObject().EndObject().EndObject()
      .Member("protocolVersion", kProtocolVersion)
      .Key("serverInfo").BeginObject().Member("name", kServerName).Member("version", kVersion).EndObject()
      .EndObject();
  return w.Take();
}

std::string ToolsListResult() {
  JsonWriter w;
  w.BeginObject().Key("tools").BeginArray();
  for (const auto& tool : MCPToolSchemas()) WriteToolDescriptor(w, tool);
  w.EndArray().EndObject();
  return w.Take();
}

}  // namespace

std::optional<std::string> MCPHandler::HandleLine(const Context& ctx, std::string_view line) {
  line = TrimSpace(line);
  if (line.empty()) return std::nullopt;

  Result<Request> decoded = DecodeRequest(line);
  // No id can be relied on when decoding fails, so the reply carries a null one.
  if (!decoded) return detail::mcpErr(nullptr, kParseError, "Parse error");
  Request& req = *decoded;

  if (req.method.empty()) {
    if (!req.id) return std::nullopt;
    return detail::mcpErr(*req.id, kInvalidRequest, "Invalid Request");
  }
  // Notifications (the client's "notifications/initialized" among them) get no reply.
  if (!req.id) return std::nullopt;
  // Refers into decoded, which lives until the reply has been built.
  const Json& id = *req.id;

  if (req.method == "ping") return detail::mcpOK(id, "{}");
  if (req.method == "initialize") return detail::mcpOK(id, InitializeResult());
  if (req.method == "tools/list") return detail::mcpOK(id, ToolsListResult());
  if (req.method == "tools/call") return callTool(ctx, id, req.params);
  return detail::mcpErr(id, kMethodNotFound, "Method not found: " + req.method);
}

std::string MCPHandler::callTool(const Context& ctx, const Json& id, const Json& params) {
  // DecodeRequest leaves params an object in every accepted request, empty if need be, so the
  // lookup needs no kind check.
  auto name_it = params.find("name");
  const std::string name = name_it != params.end() && name_it->is_string() ? name_it->get<std::string>() : "";
  if (name.empty()) return detail::mcpErr(id, kInvalidParams, "Missing tool name");
  static const Json kNoArguments = Json::object();
  auto args_it = params.find("arguments");
  const Json& args = args_it != params.end() && args_it->is_object() ? *args_it : kNoArguments;
  // A tool that fails still answers with a JSON-RPC result, its failure shown by isError; the
  // error reply above is for a call that names no tool.
  return detail::mcpOK(id, detail::EncodeToolResult(detail::dispatchTool(env_, ctx, name, args)));
}

std::unique_ptr<MCPHandler> NewMCPHandler(store::MailStore& store, services::SyncEngine& engine) {
  return std::make_unique<MCPHandler>(store, engine);
}

}  // namespace corvane::mcp
