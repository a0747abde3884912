// list_accounts: every account in store order with its inbox's unread count
// and its number of folders.
#include "mcp/tools/tools.h"

namespace corvane::mcp::detail {

Result<std::string> toolListAccounts(ToolEnv& env, const Context&, const Json&) {
  auto accounts = env.store.FetchAccounts();
  if (!accounts) return Fail(accounts.error());
  // Without folders every account still lists, with zero counts.
  std::vector<models::MailFolder> folders = env.store.FetchFolders().value_or(std::vector<models::MailFolder>{});

  JsonWriter w;
  w.BeginArray();
  for (const auto& a : *accounts) {
    int64_t inbox_unread = 0;
    int64_t folder_count = 0;
    for (const auto& f : folders) {
      if (f.AccountID != a.ID) continue;
      ++folder_count;
      // The last inbox in store order counts.
      if (f.Role == models::folder_role::kInbox) inbox_unread = f.UnreadCount;
    }
    w.BeginObject()
        .Member("auth_method", a.AuthMethod)
        .Member("display_name", a.DisplayName)
        .Member("email_address", a.EmailAddress)
        .Member("folder_count", folder_count)
        .Member("id", a.ID)
        .Member("inbox_unread", inbox_unread)
        .Member("is_demo", a.IsDemo)
        .Member("is_enabled", a.IsEnabled)
        .Member("last_error", a.LastError)
        .Key("last_sync");
    if (a.LastSyncDate) w.String(a.LastSyncDate->FormatRFC3339());
    else w.Null();
    w.Member("provider_id", a.ProviderID).EndObject();
  }
  w.EndArray();
  return w.Take();
}

}  // namespace corvane::mcp::detail
