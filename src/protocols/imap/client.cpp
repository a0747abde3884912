// The command engine of IMAPClient: dialling, tags, framing, sign-in, ID
// and closing. The folder and message commands live in their own files.
#include "protocols/imap/client.h"

#include <cstdio>

#include "common/base64.h"
#include "common/strings.h"
#include "common/utf8.h"
#include "common/version.h"
#include "protocols/imap/deadline_scope.h"
#include "protocols/imap/quote.h"
#include "protocols/net/host_port.h"

namespace corvane::protocols::imap {
namespace {

// A literal of exactly 50 MiB is already too large for a plain response
// (the FETCH reader keeps one byte more).
constexpr uint64_t kResponseLiteralKeepBytes = 52428799;
// All untagged lines and literals of one answer together.
constexpr size_t kMaxResponseBytes = size_t{256} << 20;
// The build's support address, sent in ID.
constexpr const char* kSupportEmail = CORVANE_IMAP_SUPPORT_EMAIL;

bool StartsWithFoldASCII(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualFoldASCII(s.substr(0, prefix.size()), prefix);
}

std::string Format(std::string_view pattern, std::string_view value) {
  return ReplaceAll(pattern, "%s", value);
}

}  // namespace

// br_ reads from *conn_, so conn_ must be initialized first. The declaration order in the class
// ensures that, and it also destroys br_ before the connection it refers to.
IMAPClient::IMAPClient(std::unique_ptr<net::Conn> conn, std::string host, IMAPTimeouts timeouts)
    : conn_(std::move(conn)),
      br_(std::make_unique<net::BufferedReader>(*conn_, 65536)),
      host_(std::move(host)),
      timeouts_(timeouts) {}

// Destroying the client sends no LOGOUT. The callback runs here only if neither Close nor
// ForceClose has already run it.
IMAPClient::~IMAPClient() {
  if (conn_) (void)conn_->Close();
  RunCloseCallback();
}

Result<std::unique_ptr<IMAPClient>> DialIMAP(const Context& ctx, std::string_view host, int port,
                                             const models::SecurityMode& security, const IMAPTimeouts& timeouts) {
  std::string address = net::JoinHostPort(net::StripBrackets(host), port);
  auto conn = security == models::security_mode::kImplicitTLS ? net::Conn::DialTLS(ctx, host, port, timeouts.connect)
                                                                : net::Conn::Dial(ctx, host, port, timeouts.connect);
  if (!conn) {
    return Fail(Error::WithCause("连接 IMAP 服务器 " + address + " 失败: " + conn.error().Text(), conn.error()));
  }
  // The constructor is private and reached through friendship, which std::make_unique does not
  // have, hence the plain new.
  std::unique_ptr<IMAPClient> c(new IMAPClient(std::move(*conn), std::string(host), timeouts));
  c->conn_->SetTimeout(timeouts.greeting);
  // The greeting's content is not judged: BYE and PREAUTH are taken like OK,
  // and the first command then shows what the server meant.
  auto greeting = c->ReadLineCtx(ctx);
  if (!greeting) {
    (void)c->conn_->Close();
    return Fail(Error::WithCause("读取 IMAP 欢迎语失败: " + greeting.error().Text(), greeting.error()));
  }
  if (security == models::security_mode::kStartTLS) {
    Response r = c->Cmd("STARTTLS");
    if (!r.result) {
      (void)c->conn_->Close();
      return Fail(Error::WithCause("STARTTLS 失败: " + r.result.error().Text(), r.result.error()));
    }
    // Bytes the server sent after its OK arrived in the clear; taking them
    // as TLS data would let anyone on the path inject replies.
    c->br_->Reset();
    // A fresh framer goes with the emptied buffer, so no framing state from the cleartext part
    // carries over into the TLS stream.
    c->reader_ = ResponseReader();
    // The deadline scope inside Cmd cleared the greeting's deadline when STARTTLS returned, so the
    // handshake needs one of its own.
    c->conn_->SetTimeout(timeouts.starttls_handshake);
    if (auto st = c->conn_->StartTLS(ctx, host); !st) {
      (void)c->conn_->Close();
      return Fail(Error::WithCause("STARTTLS 握手失败: " + st.error().Text(), st.error()));
    }
  }
  // Without STARTTLS the greeting's deadline is still set here, and it would otherwise run on into
  // the caller's next step.
  c->conn_->ClearDeadline();
  return c;
}

// Tags are padded to four digits and then simply grow: U0001 comes first, U10000 follows U9999.
// Readers match the tag plus a space, so "U1000 " does not match a line tagged U10000.
std::string IMAPClient::NextTag() {
  ++tag_seq_;
  char buf[32];
  std::snprintf(buf, sizeof buf, "U%04lld", static_cast<long long>(tag_seq_));
  return buf;
}

// Closes the socket only. The close callback is left to Close, ForceClose or the destructor, so
// the owner still has to end the client after a framing error.
Error IMAPClient::Broken(const Error& cause) {
  (void)conn_->ForceClose();
  return Error::Wrap(cause, "read response");
}

Result<ResponsePiece> IMAPClient::ReadPiece(const Context& ctx) {
  for (;;) {
    std::string_view avail;
    // When the framer can already yield a piece, it is fed an empty view instead of filling the
    // buffer. A read at that point could block until the deadline although the answer is already
    // here.
    if (!reader_.PieceReady()) {
      auto got = br_->Fill(ctx);
      if (!got) return std::unexpected(got.error());
      avail = *got;
    }
    size_t used = 0;
    auto piece = reader_.Feed(avail, &used);
    // The used bytes are taken off the buffer before the outcome is looked at, so the next round
    // does not feed them again.
    br_->Consume(used);
    if (!piece) return Fail(Broken(piece.error()));
    if (*piece) return std::move(**piece);
  }
}

Result<std::string> IMAPClient::ReadLineCtx(const Context& ctx) {
  for (;;) {
    auto piece = ReadPiece(ctx);
    if (!piece) return std::unexpected(piece.error());
    // A literal where a bare line was expected is skipped whole, so the
    // framing stays intact.
    if (piece->kind == ResponsePiece::Kind::kLine) return std::move(piece->text);
  }
}

Result<std::string> IMAPClient::ReadLine() { return ReadLineCtx(ctx_); }

Status IMAPClient::WriteRaw(std::string_view text) { return conn_->Write(ctx_, text); }

Response IMAPClient::ReadResponseCtx(const Context& ctx, std::string_view tag) {
  Response resp;
  std::string prefix = std::string(tag) + " ";
  std::optional<std::string> bye;
  size_t held = 0;
  // reader_ keeps its limit from one command to the next, and UIDFetchRaw sets a higher one, so it
  // is set anew for every answer.
  reader_.SetKeptLiteralLimit(kResponseLiteralKeepBytes);
  for (;;) {
    auto piece = ReadPiece(ctx);
    if (!piece) {
      // A BYE followed by the end of the stream: say what the server said.
      resp.result = Fail(AfterBye(bye, piece.error()));
      return resp;
    }
    // The fixed overhead makes an empty line count as well, so a flood of tiny pieces also reaches
    // the cap.
    held += piece->text.size() + kHeldPieceOverheadBytes;
    if (held > kMaxResponseBytes) {
      resp.result = Fail(Broken(Error("response larger than " + std::to_string(kMaxResponseBytes) + " bytes")));
      return resp;
    }
    if (piece->kind == ResponsePiece::Kind::kLiteral) {
      // A dropped literal keeps its place as an empty entry: the readers
      // pair the n-th literal with the n-th line that announced one.
      resp.literals.push_back(piece->literal_kept ? std::move(piece->text) : std::string());
      continue;
    }
    std::string& line = piece->text;
    if (line.starts_with(prefix)) {
      resp.status = std::string(TrimASCII(std::string_view(line).substr(prefix.size())));
      // Only the first two letters decide, in either case. On a NO or BAD, the lines and literals
      // gathered so far stay in resp beside the error.
      if (!StartsWithFoldASCII(resp.status, "OK")) resp.result = Fail("IMAP 错误: " + resp.status);
      return resp;
    }
    // BYE does not end the loop, because the answer to LOGOUT is an untagged BYE followed by the
    // tagged OK. Dropping two characters turns "* BYE shutting down" into "BYE shutting down".
    if (IsBye(line)) bye = line.substr(2);
    resp.lines.push_back(std::move(line));
  }
}

Error IMAPClient::AfterBye(const std::optional<std::string>& bye, const Error& cause) {
  return bye ? Error::Wrap(cause, "server closed the connection (" + *bye + ")") : cause;
}

bool IMAPClient::IsBye(std::string_view line) { return StartsWithFoldASCII(line, "* BYE"); }

Response IMAPClient::ReadResponse(std::string_view tag) { return ReadResponseCtx(ctx_, tag); }

Response IMAPClient::Cmd(std::string_view command) {
  // One deadline spans both the write and the whole answer; it is not renewed for each line
  // received.
  DeadlineScope deadline(*conn_, timeouts_.command);
  std::string tag = NextTag();
  std::string line;
  // The three extra bytes are the space after the tag, CR and LF.
  line.reserve(tag.size() + command.size() + 3);
  line.append(tag).append(" ").append(command).append("\r\n");
  if (auto st = WriteRaw(line); !st) return Response{{}, {}, {}, st};
  return ReadResponse(tag);
}

Status IMAPClient::SendChunks(const Context& ctx, std::string_view tag, const Command& command,
                              const std::vector<std::string>& handshake_errors) {
  const auto& chunks = command.chunks();
  for (size_t i = 0; i < chunks.size(); ++i) {
    std::string data;
    if (i == 0) data.append(tag).append(" ");
    data.append(chunks[i]);
    // A command without literals is a single chunk: it gets both the tag and the CR LF, and the
    // loop ends without waiting for a "+".
    if (i + 1 == chunks.size()) data.append("\r\n");
    if (auto st = conn_->Write(ctx, data); !st) return st;
    if (i + 1 == chunks.size()) break;
    // A synchronizing literal: the server must say "+" first.
    auto line = ReadLineCtx(ctx);
    if (!line) return std::unexpected(line.error());
    if (!line->starts_with("+")) {
      // Cmd passes an empty list, so its refusals get the general text; Append and
      // LoginWithLiterals supply their own.
      std::string pattern = i < handshake_errors.size() ? handshake_errors[i] : "IMAP literal continuation refused: %s";
      return Fail(Format(pattern, *line));
    }
  }
  return Ok();
}

Response IMAPClient::Cmd(const Command& command) {
  // An encoding error is reported before a tag is drawn, so nothing reaches the server and the
  // connection stays usable.
  if (command.error()) return Response{{}, {}, {}, Fail(*command.error())};
  DeadlineScope deadline(*conn_, timeouts_.command);
  std::string tag = NextTag();
  if (auto st = SendChunks(ctx_, tag, command, {}); !st) return Response{{}, {}, {}, st};
  return ReadResponse(tag);
}

void IMAPClient::SendIMAPID() {
  std::string id = "ID (" + QuoteIMAP("name") + " " + QuoteIMAP("Corvane") + " " + QuoteIMAP("version") + " " +
                   QuoteIMAP(kVersion) + " " + QuoteIMAP("vendor") + " " + QuoteIMAP("Corvane") + " " +
                   QuoteIMAP("support-email") + " " + QuoteIMAP(kSupportEmail) + ")";
  (void)Cmd(id);
}

Status IMAPClient::Login(std::string_view user, std::string_view password, bool send_id) {
  if (send_id) SendIMAPID();
  bool eight_bit = false;
  // One byte of 0x80 or more in either value sends both as literals. The unsigned type matters:
  // where char is signed, such a byte would be negative and the test would never hold.
  for (unsigned char c : std::string(user) + std::string(password)) eight_bit = eight_bit || c >= 0x80;
  Status st = eight_bit ? LoginWithLiterals(user, password)
                        : Cmd("LOGIN " + QuoteIMAP(user) + " " + QuoteIMAP(password)).result;
  if (!st) return st;
  // With send_id set, ID goes out a second time, but only after a successful sign-in. Its result
  // cannot turn that success into a failure.
  if (send_id) SendIMAPID();
  return Ok();
}

Status IMAPClient::LoginWithLiterals(std::string_view user, std::string_view password) {
  DeadlineScope deadline(*conn_, timeouts_.command);
  std::string tag = NextTag();
  Command login("LOGIN ");
  // This makes three chunks: LOGIN with the user's byte count, the user with the password's byte
  // count, and the password. The sender therefore waits twice, and the two handshake texts below
  // belong to chunks 0 and 1.
  login.Literal(StripCRLF(user)).Raw(" ").Literal(StripCRLF(password));
  if (auto st = SendChunks(ctx_, tag, login, {"IMAP LOGIN 握手失败: %s", "IMAP LOGIN 密码握手失败: %s"}); !st) {
    return st;
  }
  return ReadResponse(tag).result;
}

Status IMAPClient::AuthenticateXOAuth2(std::string_view user, std::string_view access_token) {
  // The first "\x01" is a separate literal because a hex escape takes in every hex digit after it:
  // "\x01auth" would begin with the single character 0x1A.
  std::string sasl = "user=" + std::string(user) + "\x01" + "auth=Bearer " + std::string(access_token) + "\x01\x01";
  DeadlineScope deadline(*conn_, timeouts_.xoauth2);
  std::string tag = NextTag();
  if (auto st = WriteRaw(tag + " AUTHENTICATE XOAUTH2 " + base64::EncodeStd(sasl) + "\r\n"); !st) return st;
  std::string prefix = tag + " ";
  std::string status;
  for (;;) {
    auto line = ReadLine();
    if (!line) return std::unexpected(line.error());
    if (line->starts_with(prefix)) {
      status = std::string(TrimASCII(std::string_view(*line).substr(prefix.size())));
      break;
    }
    // The server's error challenge (RFC 7628 section 3.2.3) must be
    // answered with an empty response before it sends the tagged NO.
    if (line->starts_with("+")) (void)WriteRaw("\r\n");
  }
  if (StartsWithFoldASCII(status, "OK")) return Ok();
  // This refusal is checked before the general one because here the sign-in itself was accepted,
  // so the text advises a retry first and a new authorization only if it persists.
  if (ToLowerASCII(status).find("user is authenticated but not connected") != std::string::npos) {
    return Fail("Outlook / Microsoft 365 服务器临时拒绝连接（" + status +
                "），请稍后重试；若持续出现请在账号设置中重新进行 Microsoft OAuth 授权并确认邮箱已启用 IMAP");
  }
  return Fail("XOAUTH2 认证失败（请在账号设置中重新授权登录）: " + status);
}

void IMAPClient::SetOnClose(std::function<void()> callback) {
  std::lock_guard lock(close_mu_);
  on_close_ = std::move(callback);
}

// Close, ForceClose and the destructor all end here, and the once-flag lets the first one through.
// The callback runs inside call_once, so it must not call Close or ForceClose on this client:
// re-entering the same flag would deadlock.
void IMAPClient::RunCloseCallback() {
  std::call_once(close_once_, [this] {
    std::function<void()> cb;
    {
      // The callback is moved out under the lock but called after it is released, so it may itself
      // use SetOnClose. A callback set after this point is stored but not run.
      std::lock_guard lock(close_mu_);
      cb = std::move(on_close_);
      on_close_ = nullptr;
    }
    if (cb) cb();
  });
}

// LOGOUT is a full command, so a stalled server can hold this up for the command timeout. Its
// outcome is ignored; the returned status is that of closing the socket.
Status IMAPClient::Close() {
  Status st;
  if (conn_) {
    (void)Cmd("LOGOUT");
    st = conn_->Close();
  }
  RunCloseCallback();
  return st;
}

// Uses neither the reader nor the tag counter, which belong to the task driving the client. The
// callback then runs on the calling task, if it has not run before.
Status IMAPClient::ForceClose() {
  Status st;
  if (conn_) st = conn_->ForceClose();
  RunCloseCallback();
  return st;
}

}  // namespace corvane::protocols::imap
