/*
 * Checks the addresses of one outgoing message through ParseBareAddress, as lists for header lines
 * and as the sender and recipients for SMTP. The first refused address ends either function with
 * its error, so no partial result gets out.
 */
#include "protocols/outgoing/envelope.h"

#include "common/strings.h"
#include "protocols/outgoing/address_format.h"

namespace corvane::protocols::outgoing {

Result<std::vector<models::EmailAddress>> NormalizeAddressList(
    const std::optional<std::vector<models::EmailAddress>>& list, std::string_view field) {
  std::vector<models::EmailAddress> out;
  if (!list) return out;
  const std::string name_field = std::string(field) + "的显示名";
  for (const auto& a : *list) {
    // ParseBareAddress sees only the address text, so the separate name is checked here, even for
    // an entry whose address turns out blank.
    if (HasLineBreakOrNul(a.Name)) return Fail(LineBreakError(name_field));
    auto bare = ParseBareAddress(a.Address, field);
    if (!bare) return std::unexpected(bare.error());
    if (bare->address.empty()) continue;
    out.push_back({a.Name.empty() ? bare->name : a.Name, bare->address});
  }
  return out;
}

Result<OutgoingEnvelope> MakeEnvelope(const models::MailAccount& account, const models::SendEmailRequest& req) {
  OutgoingEnvelope env;
  auto from = ParseBareAddress(account.EmailAddress, "发件人地址");
  if (!from) return std::unexpected(from.error());
  if (from->address.empty()) return Fail("发件人地址为空");
  env.from = from->address;
  for (const auto* list : {&req.To, &req.Cc, &req.Bcc}) {
    if (!*list) continue;
    for (const auto& a : **list) {
      auto bare = ParseBareAddress(a.Address, "收件人地址");
      if (!bare) return std::unexpected(bare.error());
      if (bare->address.empty()) continue;
      env.recipients.push_back({bare->address, a.Address});
    }
  }
  // Recipients may be empty here without an error, and an address in both To and Cc appears twice.
  return env;
}

}  // namespace corvane::protocols::outgoing
