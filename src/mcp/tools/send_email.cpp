// send_email: sends a plain message through an account's SMTP server: the
// named account, else the first one stored (enabled or not).
//
// Every value that reaches a header line or the SMTP envelope (subject,
// recipient names and addresses) is refused when it holds CR, LF or NUL,
// before anything is stored or sent: such a byte would end the header or
// the command early and let the rest pass as new headers or commands.
#include "common/strings.h"
#include "mcp/account_selector.h"
#include "mcp/arguments.h"
#include "mcp/loose_addresses.h"
#include "mcp/summaries.h"
#include "mcp/tools/tools.h"

namespace corvane::mcp::detail {
namespace {

Status CheckHeaderValue(const char* what, const std::string& value) {
  if (HasLineBreakOrNul(value)) return Fail(std::string(what) + " 不能包含换行符或 NUL 字符");
  return Ok();
}

Status CheckRecipients(const char* what, const std::optional<std::vector<models::EmailAddress>>& list) {
  if (!list) return Ok();
  for (const auto& a : *list) {
    if (auto ok = CheckHeaderValue(what, a.Name); !ok) return ok;
    if (auto ok = CheckHeaderValue(what, a.Address); !ok) return ok;
  }
  return Ok();
}

}  // namespace

Result<std::string> toolSendEmail(ToolEnv& env, const Context& ctx, const Json& args) {
  auto account_id = resolveAccountID(env.store, trimmedArg(args, "account_email"));
  if (!account_id) return Fail(account_id.error());
  if (account_id->empty()) {
    auto accounts = env.store.FetchAccounts();
    if (!accounts || accounts->empty()) return Fail("尚未配置任何邮箱账号");
    *account_id = accounts->front().ID;
  }
  const std::string to = trimmedArg(args, "to");
  if (to.empty()) return Fail("to 收件人不能为空");

  models::SendEmailRequest req;
  req.AccountID = *account_id;
  req.To = parseLooseAddresses(to);
  req.Cc = parseLooseAddresses(trimmedArg(args, "cc"));
  req.Subject = trimmedArg(args, "subject");
  req.TextBody = trimmedArg(args, "body");
  req.HTMLBody = trimmedArg(args, "html_body");
  if (auto ok = CheckHeaderValue("subject", req.Subject); !ok) return Fail(ok.error());
  if (auto ok = CheckRecipients("to", req.To); !ok) return Fail(ok.error());
  if (auto ok = CheckRecipients("cc", req.Cc); !ok) return Fail(ok.error());

  // The engine's error goes back unchanged, also when no address of "to"
  // survived the parse.
  if (auto sent = env.engine.SendEmail(ctx, req); !sent) return Fail(sent.error());

  JsonWriter w;
  w.BeginObject().Member("status", "sent").Key("subject").String(req.Subject).Key("to");
  writeAddressList(w, req.To);
  w.EndObject();
  return w.Take();
}

}  // namespace corvane::mcp::detail
