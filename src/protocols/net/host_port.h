// Host and port texts as dial addresses use them.
#pragma once

#include <string>
#include <string_view>

namespace corvane::protocols::net {

// "host:port"; a host containing a colon (an IPv6 literal) goes in square
// brackets first: JoinHostPort("::1", 993) is "[::1]:993".
std::string JoinHostPort(std::string_view host, int port);

// The host without surrounding square brackets ("[::1]" gives "::1").
std::string_view StripBrackets(std::string_view host);

// Whether host (brackets allowed) is an IPv4 or IPv6 address literal rather
// than a DNS name. TLS verifies literals against the certificate's IP
// entries and sends no SNI for them (RFC 6066 section 3 forbids it).
bool IsIPLiteral(std::string_view host);

}  // namespace corvane::protocols::net
