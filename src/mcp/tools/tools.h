// The fourteen tools of the MCP server, one per file in this folder, and the
// dispatch table that names them. Each tool takes the call's arguments
// object and returns its value as compact JSON (objects written with their
// members in ascending byte order of the names, shared records in their own
// member order) or an error whose text the caller shows as the tool's
// result. Tools work on the store directly; only synchronising, sending and
// the read and star flags go through the sync engine.
#pragma once

#include <string>

#include "common/context.h"
#include "common/error.h"
#include "common/json.h"
#include "mcp/reply.h"
#include "services/sync/engine.h"
#include "store/mail_store.h"

namespace corvane::mcp::detail {

// What every tool may use. Owned by the handler's caller.
struct ToolEnv {
  store::MailStore& store;
  services::SyncEngine& engine;
};

using Tool = Result<std::string> (*)(ToolEnv& env, const Context& ctx, const Json& args);

// The tool named exactly name run on args: its value indented by two spaces
// per level, or its error's text with is_error set; an unknown name gives
// "Unknown tool: <name>". Never fails.
ToolResult dispatchTool(ToolEnv& env, const Context& ctx, const std::string& name, const Json& args);

Result<std::string> toolListAccounts(ToolEnv& env, const Context& ctx, const Json& args);
Result<std::string> toolListMessages(ToolEnv& env, const Context& ctx, const Json& args);
Result<std::string> toolSearchMessages(ToolEnv& env, const Context& ctx, const Json& args);
Result<std::string> toolReadMessage(ToolEnv& env, const Context& ctx, const Json& args);
Result<std::string> toolSyncAccounts(ToolEnv& env, const Context& ctx, const Json& args);
Result<std::string> toolSendEmail(ToolEnv& env, const Context& ctx, const Json& args);
Result<std::string> toolMarkMessages(ToolEnv& env, const Context& ctx, const Json& args);
Result<std::string> toolListTemplates(ToolEnv& env, const Context& ctx, const Json& args);
Result<std::string> toolSaveTemplate(ToolEnv& env, const Context& ctx, const Json& args);
Result<std::string> toolDeleteTemplate(ToolEnv& env, const Context& ctx, const Json& args);
Result<std::string> toolSetEmailLabel(ToolEnv& env, const Context& ctx, const Json& args);
Result<std::string> toolSetEmailSnooze(ToolEnv& env, const Context& ctx, const Json& args);
Result<std::string> toolSetEmailNote(ToolEnv& env, const Context& ctx, const Json& args);
Result<std::string> toolListTodoEmails(ToolEnv& env, const Context& ctx, const Json& args);

}  // namespace corvane::mcp::detail
