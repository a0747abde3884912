// The XOAUTH2 mechanism: the OAuth 2.0 bearer token in the initial
// response. A refused token gets a 334 challenge with a JSON error, which
// the client answers with an empty line before the server's final refusal.
#pragma once

#include "protocols/smtp/sasl_mechanism.h"

namespace corvane::protocols::smtp {

namespace detail {

struct xoauth2Auth final : SASLMechanism {
  std::string email;
  std::string token;
  bool allowInsecure = false;

  xoauth2Auth(std::string email_, std::string token_, bool allow_insecure)
      : email(std::move(email_)), token(std::move(token_)), allowInsecure(allow_insecure) {}

  Result<SASLStart> Start(const ServerInfo& server) override;
  Result<std::optional<std::string>> Next(std::string_view challenge, bool more) override;
};

}  // namespace detail

}  // namespace corvane::protocols::smtp
