/*
 * Runs a tool found by a linear search over a constant table and turns its outcome into a
 * ToolResult. A tool's error becomes an ordinary result here, so callers have no separate failure
 * path.
 */
#include <utility>

#include "mcp/tools/tools.h"

namespace corvane::mcp::detail {
namespace {

// Holds the same names as MCPToolSchemas; no compile-time check ties the two lists together.
constexpr std::pair<const char*, Tool> kTools[] = {
    {"list_accounts", toolListAccounts},
    {"list_messages", toolListMessages},
    {"search_messages", toolSearchMessages},
    {"read_message", toolReadMessage},
    {"sync_accounts", toolSyncAccounts},
    {"send_email", toolSendEmail},
    {"mark_messages", toolMarkMessages},
    {"list_templates", toolListTemplates},
    {"save_template", toolSaveTemplate},
    {"delete_template", toolDeleteTemplate},
    {"set_email_label", toolSetEmailLabel},
    {"set_email_snooze", toolSetEmailSnooze},
    {"set_email_note", toolSetEmailNote},
    {"list_todo_emails", toolListTodoEmails},
};

}  // namespace

ToolResult dispatchTool(ToolEnv& env, const Context& ctx, const std::string& name, const Json& args) {
  for (const auto& [tool_name, tool] : kTools) {
    if (name != tool_name) continue;
    Result<std::string> value = tool(env, ctx, args);
    if (!value) return mcpToolError(value.error().Text());
    // The tool's compact JSON is only re-indented here.
    return ToolResult{IndentJson(*value, "  "), false};
  }
  return mcpToolError("Unknown tool: " + name);
}

}  // namespace corvane::mcp::detail
