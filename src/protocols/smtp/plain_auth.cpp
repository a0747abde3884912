/*
 * Packs the whole PLAIN login into one initial response, once the connection is encrypted or the
 * dialled host is this machine.
 */
#include "protocols/smtp/plain_auth.h"

#include "protocols/net/host_port.h"

namespace corvane::protocols::smtp {

bool IsLocalhost(std::string_view host) {
  std::string_view h = net::StripBrackets(host);
  return h == "localhost" || h == "127.0.0.1" || h == "::1";
}

Result<SASLStart> detail::plainAuth::Start(const ServerInfo& server) {
  if (!server.tls && !IsLocalhost(server.name)) return Fail("unencrypted connection");
  std::string resp = identity;
  // Appended as a char because a C string would end at the NUL; an empty identity leaves this byte
  // first.
  resp += '\0';
  resp += username;
  resp += '\0';
  resp += password;
  return SASLStart{"PLAIN", std::move(resp)};
}

Result<std::optional<std::string>> detail::plainAuth::Next(std::string_view, bool more) {
  // PLAIN says everything in its initial response; a further challenge is
  // the server misbehaving.
  if (more) return Fail("unexpected server challenge");
  return std::optional<std::string>();
}

}  // namespace corvane::protocols::smtp
