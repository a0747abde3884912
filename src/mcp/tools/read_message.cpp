// read_message: one message as stored, with its text body, attachments and
// smart highlights. Bodies are never fetched from the server here: a message
// whose body has not been loaded yet answers an empty text_body.
#include "mcp/arguments.h"
#include "mcp/summaries.h"
#include "mcp/tools/tools.h"
#include "models/json.h"
#include "services/highlights/smart_highlights.h"

namespace corvane::mcp::detail {
Result<std::string> toolReadMessage(ToolEnv& env, const Context&, const Json& args) {
  const std::string id = trimmedArg(args, "message_id");
  if (id.empty()) return Fail("message_id 参数不能为空");
  auto found = env.store.FetchMessageDetail(id);
  if (!found || !*found) return Fail("未找到邮件: " + id);
  const models::MailMessage& m = **found;

  JsonWriter w;
  w.BeginObject().Member("account_id", m.AccountID).Key("attachments").BeginArray();
  for (const auto& a : m.Attachments) {
    w.BeginObject()
        .Member("filename", a.Filename)
        .Member("id", a.ID)
        .Member("is_inline", a.IsInline)
        .Member("mime_type", a.MIMEType)
        .Member("size", a.Size)
        .EndObject();
  }
  w.EndArray().Key("cc");
  writeAddressList(w, m.Cc);
  w.Member("date", toolDate(m.Date)).Key("from");
  models::WriteJson(w, m.From);
  w.Key("highlights");
  writeHighlights(w, services::ExtractSmartHighlights(m.Subject, m.TextBody + "\n" + m.Snippet));
  w.Member("id", m.ID)
      .Member("is_read", m.IsRead)
      .Member("is_starred", m.IsStarred)
      .Member("label", m.Label)
      .Member("note", m.Note)
      .Member("subject", m.Subject)
      .Member("text_body", m.TextBody)
      .Key("to");
  writeAddressList(w, m.To);
  w.EndObject();
  return w.Take();
}

}  // namespace corvane::mcp::detail
