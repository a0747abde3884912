// MCPHandler answers the JSON-RPC requests of the MCP server, one line at a
// time: "ping", "initialize", "tools/list" and "tools/call" (protocol version
// "2024-11-05", tools only). It keeps no state between requests; the store
// and engine it is given stay owned by the caller.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/context.h"
#include "mcp/tools/tools.h"
#include "store/mail_store.h"

namespace corvane::mcp {

inline constexpr const char* kProtocolVersion = "2024-11-05";
inline constexpr const char* kServerName = "corvane-mcp";

class MCPHandler {
 public:
  MCPHandler(store::MailStore& store, services::SyncEngine& engine) : env_{store, engine} {}

  // The reply line (without its line feed) for one request line, or nullopt
  // when the line gets none: blank lines and notifications. Never fails:
  // every fault is a JSON-RPC error reply or a tool result with isError.
  std::optional<std::string> HandleLine(const Context& ctx, std::string_view line);

 private:
  std::string callTool(const Context& ctx, const Json& id, const Json& params);

  detail::ToolEnv env_;
};

std::unique_ptr<MCPHandler> NewMCPHandler(store::MailStore& store, services::SyncEngine& engine);

}  // namespace corvane::mcp
