// Which account a tool's account_email argument names.
#pragma once

#include <string>

#include "common/error.h"
#include "store/mail_store.h"

namespace corvane::mcp::detail {

// The identifier of the first account, in store order, whose e-mail address
// or display name equals the selector without regard to case, or whose
// identifier equals it exactly; "" (every account) for a blank selector.
// No match: "未找到匹配的邮箱账号: <selector>".
Result<std::string> resolveAccountID(store::MailStore& store, const std::string& selector);

}  // namespace corvane::mcp::detail
