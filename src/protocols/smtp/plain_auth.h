// SASL PLAIN (RFC 4616) for SMTP.
#pragma once

#include "protocols/smtp/sasl_mechanism.h"

namespace corvane::protocols::smtp {

namespace detail {

// Refuses to run without TLS unless the server is this machine, since the
// password would cross the network in clear.
struct plainAuth final : SASLMechanism {
  std::string identity;  // authorisation identity; empty to act as username
  std::string username;
  std::string password;

  plainAuth(std::string identity_, std::string username_, std::string password_)
      : identity(std::move(identity_)), username(std::move(username_)), password(std::move(password_)) {}

  Result<SASLStart> Start(const ServerInfo& server) override;
  Result<std::optional<std::string>> Next(std::string_view challenge, bool more) override;
};

}  // namespace detail

// Whether host names this machine: "localhost", "127.0.0.1" or "::1".
bool IsLocalhost(std::string_view host);

}  // namespace corvane::protocols::smtp
