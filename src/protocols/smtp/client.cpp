#include "protocols/smtp/client.h"

#include "common/base64.h"
#include "common/strings.h"
#include "common/utf8.h"
#include "protocols/smtp/data_encoding.h"

namespace corvane::protocols::smtp {

namespace {

// RFC 5321 section 4.5.3.1.5 allows 512 octets per reply line; real
// servers send longer texts now and then.
constexpr size_t kMaxReplyLineBytes = 4096;

}  // namespace

Client::Client(std::unique_ptr<net::Conn> conn, std::string server_name, Timeouts timeouts)
    : conn_(std::move(conn)), reader_(*conn_), server_name_(std::move(server_name)), timeouts_(timeouts) {}

Client::~Client() {
  if (conn_) (void)conn_->Close();
}

void Client::Break(const Error& err) {
  if (!broken_) broken_ = err;
}

Result<Reply> Client::ReadReply(const Context& ctx) {
  if (broken_) return Fail(*broken_);
  ReplyParser parser;
  while (true) {
    auto line = reader_.ReadLine(ctx, kMaxReplyLineBytes);
    if (!line) {
      Break(line.error());
      return Fail(line.error());
    }
    auto reply = parser.Feed(*line);
    if (!reply) {
      Break(reply.error());
      return Fail(reply.error());
    }
    if (*reply) return std::move(**reply);
  }
}

Status Client::WriteLine(const Context& ctx, std::string_view line) {
  if (broken_) return Fail(*broken_);
  // The callers check their values; this is the last guard before the wire.
  if (HasLineBreakOrNul(line)) return Fail("smtp: command holds a line break");
  std::string wire(line);
  wire += "\r\n";
  if (auto s = conn_->Write(ctx, wire); !s) {
    Break(s.error());
    return s;
  }
  return Ok();
}

Result<Reply> Client::Command(const Context& ctx, std::string_view line) {
  conn_->SetTimeout(timeouts_.command);
  if (auto s = WriteLine(ctx, line); !s) return std::unexpected(s.error());
  return ReadReply(ctx);
}

Status Client::Expect(const Context& ctx, std::string_view line, int want) {
  auto reply = Command(ctx, line);
  if (!reply) return std::unexpected(reply.error());
  if (reply->code != want) return Fail(ReplyError(*reply));
  return Ok();
}

Status Client::Greet(const Context& ctx, std::string_view local_name) {
  local_name_ = std::string(local_name);
  conn_->SetTimeout(timeouts_.greeting);
  auto greeting = ReadReply(ctx);
  if (!greeting) return std::unexpected(greeting.error());
  if (greeting->code != 220) {
    Break(ReplyError(*greeting));
    return Fail(ReplyError(*greeting));
  }
  return Hello(ctx);
}

Status Client::Hello(const Context& ctx) {
  ext_.clear();
  auto reply = Command(ctx, "EHLO " + local_name_);
  if (!reply) return std::unexpected(reply.error());
  if (reply->code == 250) {
    // The first line names the server; each further line is one extension.
    for (size_t i = 1; i < reply->lines.size(); ++i) {
      std::string_view l = TrimASCII(reply->lines[i]);
      size_t sp = l.find(' ');
      std::string key = ToUpper(l.substr(0, sp));
      ext_[key] = sp == std::string_view::npos ? "" : std::string(TrimASCII(l.substr(sp + 1)));
    }
    return Ok();
  }
  // RFC 5321 section 3.2: a server that does not know EHLO answers 5xx and
  // still takes HELO.
  if (reply->code < 500) return Fail(ReplyError(*reply));
  return Expect(ctx, "HELO " + local_name_, 250);
}

bool Client::HasExtension(std::string_view name) const { return ext_.contains(ToUpper(name)); }

std::optional<std::string> Client::ExtensionParam(std::string_view name) const {
  auto it = ext_.find(ToUpper(name));
  if (it == ext_.end()) return std::nullopt;
  return it->second;
}

Status Client::StartTLS(const Context& ctx) {
  if (auto s = Expect(ctx, "STARTTLS", 220); !s) return s;
  // Nothing the server sent before the handshake may be read as if it had
  // come through TLS (a plain-text injection would otherwise survive).
  reader_.Reset();
  conn_->SetTimeout(timeouts_.command);
  if (auto s = conn_->StartTLS(ctx, server_name_); !s) {
    Break(s.error());
    return s;
  }
  return Hello(ctx);
}

Status Client::Auth(const Context& ctx, SASLMechanism& mech) {
  if (broken_) return Fail(*broken_);
  ServerInfo info{server_name_, conn_->IsTLS(), {}};
  if (auto offered = ExtensionParam("AUTH")) {
    for (auto& m : Split(*offered, " ")) {
      if (!m.empty()) info.auth.push_back(ToUpper(m));
    }
  }
  auto start = mech.Start(info);
  if (!start) return std::unexpected(start.error());
  if (HasLineBreakOrNul(start->mechanism) || start->mechanism.find(' ') != std::string::npos) {
    return Fail("smtp: invalid mechanism name");
  }
  std::string line = "AUTH " + start->mechanism;
  if (start->initial_response) {
    // RFC 4954 section 4: an empty initial response is sent as "=".
    line += ' ';
    line += start->initial_response->empty() ? "=" : base64::Encode(*start->initial_response);
  }
  auto reply = Command(ctx, line);
  while (true) {
    if (!reply) return std::unexpected(reply.error());
    if (reply->code == 235) return Ok();
    if (reply->code != 334) return Fail(ReplyError(*reply));

    // A 334 exchange is pending: every way out from here answers it, with
    // the next response or with "*" to cancel (RFC 4954 section 4).
    std::string challenge_b64 = reply->lines.empty() ? "" : std::string(TrimASCII(reply->lines.front()));
    std::optional<Error> failure;
    std::optional<std::string> response;
    auto challenge = base64::Decode(challenge_b64);
    if (!challenge) {
      failure = Error("smtp: server challenge is not Base64 " + Excerpt(challenge_b64));
    } else if (auto next = mech.Next(*challenge, true); !next) {
      failure = next.error();
    } else if (!*next) {
      failure = Error("smtp: " + start->mechanism + " gave no answer to the server's challenge " + Excerpt(*challenge));
    } else {
      response = std::move(**next);
    }
    if (failure) {
      // The server's answer to "*" (normally 501) is read to keep the
      // conversation in step; the mechanism's failure is what counts.
      auto cancelled = Command(ctx, "*");
      if (!cancelled) return std::unexpected(cancelled.error());
      return Fail(*failure);
    }
    reply = Command(ctx, response->empty() ? std::string() : base64::Encode(*response));
  }
}

Status Client::Mail(const Context& ctx, std::string_view from) {
  std::string line = "MAIL FROM:<" + std::string(from) + ">";
  if (HasExtension("8BITMIME")) line += " BODY=8BITMIME";
  if (HasExtension("SMTPUTF8")) line += " SMTPUTF8";
  return Expect(ctx, line, 250);
}

Status Client::Rcpt(const Context& ctx, std::string_view to) {
  auto reply = Command(ctx, "RCPT TO:<" + std::string(to) + ">");
  if (!reply) return std::unexpected(reply.error());
  // 251: "user not local; will forward" is an acceptance too.
  if (reply->code != 250 && reply->code != 251) return Fail(ReplyError(*reply));
  return Ok();
}

Status Client::Data(const Context& ctx) { return Expect(ctx, "DATA", 354); }

Status Client::WriteMessage(const Context& ctx, std::string_view message) {
  if (broken_) return Fail(*broken_);
  conn_->SetTimeout(timeouts_.data);
  if (auto s = conn_->Write(ctx, EncodeDataBlock(message)); !s) {
    Break(s.error());
    return s;
  }
  return Ok();
}

Status Client::EndData(const Context& ctx) {
  // The deadline set for the transfer covers the server's final answer too:
  // it may scan the whole message before it replies.
  auto reply = ReadReply(ctx);
  if (!reply) return std::unexpected(reply.error());
  if (reply->code != 250) return Fail(ReplyError(*reply));
  return Ok();
}

void Client::Quit(const Context& ctx) {
  if (!broken_) {
    conn_->SetTimeout(timeouts_.quit);
    if (WriteLine(ctx, "QUIT")) (void)ReadReply(ctx);
  }
  (void)conn_->Close();
}

}  // namespace corvane::protocols::smtp
