/*
 * Refuses LOGIN on an unencrypted connection unless that was allowed, then picks each answer by a
 * word in the prompt, keeping no count of prompts.
 */
#include "protocols/smtp/login_auth.h"

#include "common/utf8.h"
#include "protocols/smtp/reply.h"

namespace corvane::protocols::smtp {

Result<SASLStart> detail::loginAuth::Start(const ServerInfo& server) {
  if (!server.tls && !allowInsecure) return Fail("拒绝在未加密连接上发送 SMTP 登录凭据");
  return SASLStart{"LOGIN", std::nullopt};
}

Result<std::optional<std::string>> detail::loginAuth::Next(std::string_view challenge, bool more) {
  if (!more) return std::optional<std::string>();
  std::string prompt = ToLowerASCII(challenge);
  // "Username:" is lower-cased to "username:" and matches here; a prompt holding both words gets
  // the user name.
  if (prompt.find("user") != std::string::npos) return std::optional<std::string>(username);
  if (prompt.find("pass") != std::string::npos) return std::optional<std::string>(password);
  return Fail("无法识别的 SMTP LOGIN 提示: " + Excerpt(challenge));
}

}  // namespace corvane::protocols::smtp
