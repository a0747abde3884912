/*
 * Decides whether an account counts as Microsoft's, first by an exact provider ID, then by a
 * listed domain found in the IMAP host. The domain list is split and lower-cased once, on first
 * use, and shared by later calls.
 */
#include "services/sync/microsoft.h"

#include <algorithm>
#include <string_view>

#include "common/strings.h"
#include "common/utf8.h"

namespace corvane::services {

const std::vector<std::string>& MicrosoftMailDomains() {
  static const std::vector<std::string> domains = [] {
    std::vector<std::string> out;
    for (const std::string& part : Split(CORVANE_MICROSOFT_MAIL_DOMAINS, ",")) {
      std::string d = ToLower(TrimSpace(part));
      // Empty parts are dropped: an empty string is found in every host, so one would make each
      // account match.
      if (!d.empty()) out.push_back(std::move(d));
    }
    return out;
  }();
  return domains;
}

bool IsMicrosoftIMAPAccount(const models::MailAccount& account) {
  std::string provider = ToLower(TrimSpace(account.ProviderID));
  for (std::string_view id : {"live", "hotmail", "outlook", "microsoft", "office365"}) {
    if (provider == id) return true;
  }
  std::string host = ToLower(TrimSpace(account.IMAPHost));
  const auto& domains = MicrosoftMailDomains();
  return std::any_of(domains.begin(), domains.end(),
                     [&](const std::string& d) { return host.find(d) != std::string::npos; });
}

}  // namespace corvane::services
