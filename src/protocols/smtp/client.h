// One SMTP conversation (RFC 5321) over a network connection: greeting,
// EHLO with HELO fallback, STARTTLS, AUTH through caller-supplied
// mechanisms, MAIL, RCPT, DATA and QUIT.
//
// Every step waits under the caller's context and under a deadline of its
// own (greeting and each command, the DATA transfer), so a server that
// stops answering costs at most that long. A transport failure or a reply
// that is not SMTP breaks the conversation: later steps fail with that
// error at once, and Quit sends nothing.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/context.h"
#include "common/error.h"
#include "protocols/net/buffered_reader.h"
#include "protocols/net/conn.h"
#include "protocols/smtp/reply.h"
#include "protocols/smtp/sasl_mechanism.h"

namespace corvane::protocols::smtp {

struct Timeouts {
  std::chrono::milliseconds connect{std::chrono::seconds(20)};
  std::chrono::milliseconds greeting{std::chrono::seconds(60)};
  std::chrono::milliseconds command{std::chrono::seconds(60)};  // each command and its reply
  std::chrono::milliseconds data{std::chrono::seconds(120)};    // message bytes and the final reply
  std::chrono::milliseconds quit{std::chrono::seconds(5)};
};

class Client {
 public:
  // server_name: the host as dialled, for TLS verification and for the
  // mechanisms' localhost rule.
  Client(std::unique_ptr<net::Conn> conn, std::string server_name, Timeouts timeouts = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Reads the 220 greeting and greets with EHLO local_name, falling back to
  // HELO when the server refuses EHLO.
  Status Greet(const Context& ctx, std::string_view local_name);
  // Whether the last EHLO answer offered the extension (case-insensitive),
  // and its parameter text.
  bool HasExtension(std::string_view name) const;
  std::optional<std::string> ExtensionParam(std::string_view name) const;

  // STARTTLS, the TLS handshake (verified for the server name), and EHLO
  // again, since the server's offer may change under TLS (RFC 3207).
  Status StartTLS(const Context& ctx);
  bool IsTLS() const { return conn_->IsTLS(); }

  // Runs one mechanism. A refusal (a 4xx/5xx reply, or the mechanism giving
  // up while the server waits in a 334 exchange, which is then cancelled
  // with "*") returns its error and leaves the conversation open.
  Status Auth(const Context& ctx, SASLMechanism& mech);

  // MAIL FROM:<from>, with BODY=8BITMIME and SMTPUTF8 when offered.
  Status Mail(const Context& ctx, std::string_view from);
  Status Rcpt(const Context& ctx, std::string_view to);
  // DATA up to the server's 354.
  Status Data(const Context& ctx);
  // The message (dot-stuffed, CR LF normalised) and the end-of-data line;
  // the error is the transport's own.
  Status WriteMessage(const Context& ctx, std::string_view message);
  // The server's answer to the end of data.
  Status EndData(const Context& ctx);

  // QUIT, its answer ignored, unless the conversation is broken; then closes.
  void Quit(const Context& ctx);

 private:
  Result<Reply> ReadReply(const Context& ctx);
  Status WriteLine(const Context& ctx, std::string_view line);
  // Writes line and reads the reply, under the command deadline.
  Result<Reply> Command(const Context& ctx, std::string_view line);
  // Command, then an error unless the reply has the wanted code.
  Status Expect(const Context& ctx, std::string_view line, int want);
  Status Hello(const Context& ctx);
  void Break(const Error& err);

  std::unique_ptr<net::Conn> conn_;
  net::BufferedReader reader_;
  std::string server_name_;
  std::string local_name_;
  Timeouts timeouts_;
  std::map<std::string, std::string> ext_;  // upper-case keyword -> parameters
  std::optional<Error> broken_;
};

}  // namespace corvane::protocols::smtp
