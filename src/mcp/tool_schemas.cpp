/*
 * Builds the tool catalogue and writes its entries one at a time as JSON Schema objects.
 * MCPToolSchemas fills plain descriptors, and WriteToolDescriptor turns one of them into text on a
 * writer the caller supplies. Nothing is kept between calls. The names repeat those in
 * dispatch.cpp by hand, so a tool added or renamed there needs the same change here.
 */
#include "mcp/tool_schemas.h"

#include <algorithm>

namespace corvane::mcp {

std::vector<ToolDescriptor> MCPToolSchemas() {
  const ToolArgument account_email{"account_email", "string", ""};
  const ToolArgument message_id{"message_id", "string", ""};
  // Shared by three tools whose own defaults differ when it is absent: 20 for list_messages
  // (capped at 100), 25 for search_messages, 50 for list_todo_emails.
  const ToolArgument limit{"limit", "integer", ""};
  return {
      {"list_accounts", "列出 Corvane 中配置的所有邮箱账号及未读统计", {}, {}},
      {"list_messages",
       "按账号、文件夹角色或未读/星标条件列出邮件摘要",
       {account_email,
        {"folder_role", "string", "inbox|sent|drafts|archive|trash|all"},
        {"unread_only", "boolean", ""},
        {"starred_only", "boolean", ""},
        limit},
       {}},
      {"search_messages",
       "跨所有邮箱全文检索发件人、主题、正文与备注",
       {{"query", "string", ""}, account_email, limit},
       {"query"}},
      {"read_message", "读取指定邮件完整正文、附件列表与自动提取的验证码/运单/金额", {message_id}, {"message_id"}},
      {"sync_accounts", "触发实时 IMAP 邮件同步", {account_email}, {}},
      {"send_email",
       "通过已配置邮箱直接发送邮件",
       {account_email,
        {"to", "string", ""},
        {"cc", "string", ""},
        {"subject", "string", ""},
        {"body", "string", ""},
        {"html_body", "string", ""}},
       {"to", "subject", "body"}},
      {"mark_messages",
       "批量标记邮件已读/未读/星标/归档/删除",
       {{"message_ids", "array", ""}, {"action", "string", "read|unread|star|unstar|archive|delete"}},
       {"message_ids", "action"}},
      {"list_templates", "获取所有内置与自定义发信模板", {}, {}},
      {"save_template",
       "创建或更新发信模板",
       {{"id", "string", ""},
        {"name", "string", ""},
        {"category", "string", ""},
        {"subject", "string", ""},
        {"body", "string", ""}},
       {"name", "subject", "body"}},
      {"delete_template", "删除指定发信模板", {{"id", "string", ""}}, {"id"}},
      {"set_email_label", "为邮件设置或清除自定义标签", {message_id, {"label", "string", ""}}, {"message_id"}},
      {"set_email_snooze",
       "为邮件设置待办提醒时间（RFC3339）或传空清除",
       {message_id, {"snooze_until", "string", ""}},
       {"message_id"}},
      {"set_email_note", "为邮件添加或修改私人备注", {message_id, {"note", "string", ""}}, {"message_id"}},
      {"list_todo_emails", "列出所有含提醒、标签或备注的待办邮件", {limit}, {}},
  };
}

void WriteToolDescriptor(JsonWriter& w, const ToolDescriptor& tool) {
  // Sorting pointers leaves the const descriptor in catalogue order and copies no strings. For
  // list_messages the order becomes account_email, folder_role, limit, starred_only, unread_only.
  std::vector<const ToolArgument*> by_name;
  for (const auto& a : tool.arguments) by_name.push_back(&a);
  std::sort(by_name.begin(), by_name.end(), [](const ToolArgument* a, const ToolArgument* b) { return a->name < b->name; });

  // The calls below follow the byte order of the keys themselves, so a new key must be put in its
  // alphabetical place.
  w.BeginObject().Member("description", tool.description).Key("inputSchema").BeginObject();
  w.Key("properties").BeginObject();
  for (const ToolArgument* a : by_name) {
    w.Key(a->name).BeginObject();
    w.MemberOmitEmpty("description", a->description);
    if (a->type == "array") w.Key("items").BeginObject().Member("type", "string").EndObject();
    w.Member("type", a->type).EndObject();
  }
  w.EndObject();
  // Written even when empty, as [], and in catalogue order rather than sorted: send_email gives
  // to, subject, body.
  w.Key("required").BeginArray();
  for (const auto& r : tool.required) w.String(r);
  w.EndArray();
  w.Member("type", "object").EndObject();
  w.Member("name", tool.name).EndObject();
}

}  // namespace corvane::mcp
