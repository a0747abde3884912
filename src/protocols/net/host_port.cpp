/*
 * Puts hosts into and out of the bracketed form that keeps an IPv6 address apart from its port,
 * and tells address literals from names.
 */
#include "protocols/net/host_port.h"

#include <arpa/inet.h>

namespace corvane::protocols::net {

std::string JoinHostPort(std::string_view host, int port) {
  std::string out;
  if (host.find(':') != std::string_view::npos) {
    out.append("[").append(host).append("]");
  } else {
    out.append(host);
  }
  out.append(":").append(std::to_string(port));
  return out;
}

std::string_view StripBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

bool IsIPLiteral(std::string_view host) {
  std::string h(StripBrackets(host));
  // Room for the larger result, 16 bytes; an IPv4 address fills only 4 of them.
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

}  // namespace corvane::protocols::net
