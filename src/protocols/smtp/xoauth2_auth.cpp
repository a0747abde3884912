/*
 * Sends the token with the AUTH line and answers any later challenge with an empty string.
 */
#include "protocols/smtp/xoauth2_auth.h"

namespace corvane::protocols::smtp {

Result<SASLStart> detail::xoauth2Auth::Start(const ServerInfo& server) {
  if (!server.tls && !allowInsecure) return Fail("拒绝在未加密连接上发送 OAuth2 令牌");
  // The literals must stay split: in "\x01auth" the a would be read as another hex digit.
  return SASLStart{"XOAUTH2", "user=" + email + "\x01" + "auth=Bearer " + token + "\x01\x01"};
}

Result<std::optional<std::string>> detail::xoauth2Auth::Next(std::string_view, bool more) {
  if (more) return std::optional<std::string>(std::string());
  return std::optional<std::string>();
}

}  // namespace corvane::protocols::smtp
