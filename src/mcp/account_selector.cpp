/*
 * Resolves a tool's account text to a store identifier by scanning the accounts fetched on each
 * call.
 */
#include "mcp/account_selector.h"

#include "common/utf8.h"

namespace corvane::mcp::detail {

Result<std::string> resolveAccountID(store::MailStore& store, const std::string& selector) {
  const std::string trimmed(TrimSpace(selector));
  const std::string wanted = ToLower(trimmed);
  if (wanted.empty()) return std::string();
  auto accounts = store.FetchAccounts();
  if (!accounts) return Fail(accounts.error());
  for (const auto& a : *accounts) {
    // Identifiers compare with the trimmed text in its own case, so "ab1" does not find "AB1".
    if (ToLower(a.EmailAddress) == wanted || ToLower(a.DisplayName) == wanted || a.ID == trimmed) return a.ID;
  }
  return Fail("未找到匹配的邮箱账号: " + trimmed);
}

}  // namespace corvane::mcp::detail
