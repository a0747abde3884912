// A real SMTP server (aiosmtpd, aiosmtpd_server.py beside this file) for
// protocol tests, started once per test program on loopback ports the kernel
// picks. See the script for its listeners, accounts and fault injection.
//
//   static AiosmtpdServer* server = AiosmtpdServer::Shared();
//   ... send to 127.0.0.1:server->ports().starttls with the CA in ca_file() ...
//   auto msgs = server->Messages();
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "support/aiosmtpd_process.h"
#include "support/temp_dir.h"

namespace corvane::testing {

struct AiosmtpdPorts {
  int plain = 0;             // 127.0.0.1, no TLS
  int plain_alt = 0;         // 127.0.0.2, no TLS
  int starttls = 0;          // 127.0.0.1, STARTTLS required before AUTH
  int implicit_tls = 0;      // 127.0.0.1, TLS from the start
  int garbage_greeting = 0;  // greets with a line that is not SMTP
  int garbage_reply = 0;     // greets, then answers everything with garbage
  int silent = 0;            // accepts and never answers
};

// One message the server accepted, with its envelope.
struct ReceivedMessage {
  std::string name;  // "0001", in arrival order
  std::string mail_from;
  std::vector<std::string> mail_options;
  std::vector<std::string> rcpt_tos;
  std::string user;  // the authenticated user, or empty
  bool tls = false;
  std::string listener;
  std::string data;  // the bytes after DATA, as received
  std::string path;  // the .eml file
};

class AiosmtpdServer {
 public:
  static constexpr const char* kUser = "alice@example.test";
  static constexpr const char* kPassword = "alice-secret";
  // Refused over PLAIN, accepted over LOGIN.
  static constexpr const char* kLoginOnlyUser = "loginonly@example.test";
  static constexpr const char* kLoginOnlyPassword = "login-secret";
  // The bearer token XOAUTH2 accepts for kUser.
  static constexpr const char* kToken = "good-token";
  // Every recipient in this domain is refused at RCPT with a 550 reply.
  static constexpr const char* kRefusedDomain = "refused.test";
  // A recipient that makes the server hang up right after its 354 reply.
  static constexpr const char* kDropInData = "drop-in-data@example.test";

  // The server of this test program, started on first use; a test fails
  // (and this returns nullptr) when it cannot start.
  static AiosmtpdServer* Shared();

  const AiosmtpdPorts& ports() const { return ports_; }
  // PEM file of the CA that signed the server's certificate (for localhost,
  // 127.0.0.1 and 127.0.0.2).
  std::string ca_file() const { return (dir_ / "ca.pem").string(); }
  std::string work_dir() const { return dir_.str(); }

  std::vector<ReceivedMessage> Messages() const;
  // The message whose header carries this Message-ID, if it arrived.
  std::optional<ReceivedMessage> FindByMessageID(const std::string& message_id) const;

  // The number of event lines so far, and the events after such a mark: one
  // JSON object per line with "conn", "listener", "event" and its fields.
  size_t EventMark() const;
  std::vector<Json> EventsSince(size_t mark) const;

 private:
  AiosmtpdServer() = default;
  bool Start();

  TempDir dir_;
  ChildProcess process_;
  AiosmtpdPorts ports_;
};

}  // namespace corvane::testing
