// The questions the SMTP conversation asks of an authentication mechanism
// (RFC 4954). A mechanism that refuses to start sends nothing at all; a
// refused exchange leaves the conversation open for the next mechanism.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace corvane::protocols::smtp {

// What the mechanism knows about the server before it starts.
struct ServerInfo {
  std::string name;               // the server's host name as the caller dialled it
  bool tls = false;               // whether the connection is encrypted
  std::vector<std::string> auth;  // mechanisms the EHLO answer offered
};

struct SASLStart {
  std::string mechanism;                         // "PLAIN", "LOGIN", "XOAUTH2"
  std::optional<std::string> initial_response;   // sent Base64-encoded on the AUTH line
};

class SASLMechanism {
 public:
  virtual ~SASLMechanism() = default;
  // The mechanism name and initial response, or an error to send nothing.
  virtual Result<SASLStart> Start(const ServerInfo& server) = 0;
  // The answer to the server's decoded challenge. more is true while the
  // server waits for an answer (a 334 reply). nullopt means no answer.
  virtual Result<std::optional<std::string>> Next(std::string_view challenge, bool more) = 0;
};

}  // namespace corvane::protocols::smtp
