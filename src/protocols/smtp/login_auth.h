// The SMTP LOGIN mechanism: the server prompts for the user name and the
// password in turn (334 "Username:" / 334 "Password:", Base64-encoded).
#pragma once

#include "protocols/smtp/sasl_mechanism.h"

namespace corvane::protocols::smtp {

namespace detail {

struct loginAuth final : SASLMechanism {
  std::string username;
  std::string password;
  bool allowInsecure = false;  // the account asked for a connection without TLS

  loginAuth(std::string username_, std::string password_, bool allow_insecure)
      : username(std::move(username_)), password(std::move(password_)), allowInsecure(allow_insecure) {}

  Result<SASLStart> Start(const ServerInfo& server) override;
  // A prompt that names neither user nor password is an error, so that the
  // exchange is cancelled instead of being taken as done.
  Result<std::optional<std::string>> Next(std::string_view challenge, bool more) override;
};

}  // namespace detail

}  // namespace corvane::protocols::smtp
