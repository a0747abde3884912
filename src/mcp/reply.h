// The JSON-RPC reply lines of the MCP server and the tool result inside a
// "tools/call" reply. Every object is written with its members in ascending
// byte order of their names, through the project's one JSON writer.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"

namespace corvane::mcp {

// JSON-RPC error codes the server answers with.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;

// What one tool call produced: its text and whether it failed.
struct ToolResult {
  std::string text;
  bool is_error = false;
};

namespace detail {

// {"id":id,"jsonrpc":"2.0","result":result}; result_json is already encoded.
std::string mcpOK(const Json& id, std::string_view result_json);
// {"error":{"code":code,"message":message},"id":id,"jsonrpc":"2.0"}
std::string mcpErr(const Json& id, int code, std::string_view message);
ToolResult mcpToolError(std::string text);
// {"content":[{"text":text,"type":"text"}],"isError":is_error}
std::string EncodeToolResult(const ToolResult& result);

}  // namespace detail
}  // namespace corvane::mcp
