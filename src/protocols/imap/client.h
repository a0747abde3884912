// IMAPClient: one IMAP4rev1 connection to one account's server.
//
// The sync engine dials, signs in, runs commands and closes; one task
// drives a client at a time. Each step runs under its own socket deadline
// (connect 18 s, greeting 20 s, a command 35 s, XOAUTH2 25 s, LIST 35 s,
// UID FETCH 120 s, APPEND 45 s, the STARTTLS handshake 20 s; IMAPTimeouts)
// that is cleared afterwards. Commands take no context: another task ends a blocked command
// with ForceClose. The client never asks for CAPABILITY; it sends what it
// needs and falls back where a command can fail for lack of an extension.
//
// Server bytes are framed by ResponseReader with its limits; a reply that
// breaks the framing (line over 64 MiB, a literal size that overflows)
// closes the connection, since nothing after it can be trusted, and the
// command fails naming the step. A NO or BAD leaves the connection open.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "models/records.h"
#include "protocols/imap/command.h"
#include "protocols/imap/records.h"
#include "protocols/imap/response_reader.h"
#include "protocols/net/buffered_reader.h"
#include "protocols/net/conn.h"

namespace corvane::protocols::imap {

// The per-step socket deadlines. The defaults are the client's; tests of
// stalled servers shorten them instead of waiting.
struct IMAPTimeouts {
  using Duration = std::chrono::steady_clock::duration;
  Duration connect = std::chrono::seconds(18);  // TCP connect, and the TLS handshake of implicit TLS
  Duration greeting = std::chrono::seconds(20);
  Duration command = std::chrono::seconds(35);  // every tagged command, LIST and the literal LOGIN included
  Duration xoauth2 = std::chrono::seconds(25);
  // Not bounded by the caller's context alone: an IDLE watcher dials with
  // no overall deadline, and a server that accepts STARTTLS and then stalls
  // must not hang it for ever. The greeting's budget is the natural bound.
  Duration starttls_handshake = std::chrono::seconds(20);
  Duration fetch = std::chrono::seconds(120);
  Duration append = std::chrono::seconds(45);
  Duration idle_start = std::chrono::seconds(10);
  Duration idle_done = std::chrono::seconds(8);
};

// The answer to one tagged command.
struct Response {
  std::vector<std::string> lines;     // every untagged, continuation and post-literal line, in order
  std::vector<std::string> literals;  // every literal, in order; a dropped one is empty
  std::string status;                 // the tagged line after the tag, trimmed
  Status result;                      // Ok, "IMAP 错误: %s", or the read/write error
};

// A FETCH answer: the records completed, and how the command ended.
struct FetchResult {
  std::vector<IMAPRawMessage> messages;
  Status result;
};

class IMAPClient {
 public:
  using Clock = std::chrono::steady_clock;

  ~IMAPClient();
  IMAPClient(const IMAPClient&) = delete;
  IMAPClient& operator=(const IMAPClient&) = delete;

  // Sign-in.
  Status Login(std::string_view user, std::string_view password, bool send_id);
  Status AuthenticateXOAuth2(std::string_view user, std::string_view access_token);
  // The ID command; its answer and errors are dropped.
  void SendIMAPID();

  // Closing. Close sends LOGOUT first; ForceClose may come from any task.
  // The close callback runs once, whichever ends the client first.
  void SetOnClose(std::function<void()> callback);
  Status Close();
  Status ForceClose();

  uint32_t LastUIDValidity() const { return last_uid_validity_; }
  uint32_t LastUIDNext() const { return last_uid_next_; }
  int64_t LastExists() const { return last_exists_; }

  // Folders.
  Result<std::vector<models::MailFolder>> ListFolders(std::string_view account_id);
  Status Select(std::string_view server_name);
  Status Examine(std::string_view server_name);
  Status CreateMailbox(std::string_view utf8_name);
  Status RenameMailbox(std::string_view old_server_name, std::string_view new_utf8_name);
  Status DeleteMailbox(std::string_view server_name);

  // Searching in the selected folder; UIDs ascending.
  Result<std::vector<uint32_t>> UIDSearchAll();
  Result<std::vector<uint32_t>> UIDSearchAfter(uint32_t after);
  Result<std::vector<uint32_t>> UIDSearchHeader(std::string_view field, std::string_view value);

  // Fetching.
  FetchResult UIDFetchHeaders(const std::vector<uint32_t>& uids);
  FetchResult UIDFetchMessages(const std::vector<uint32_t>& uids);
  Result<std::map<uint32_t, IMAPFlags>> UIDFetchFlags(const std::vector<uint32_t>& uids);

  // Changing. Moving falls back to COPY, \Deleted and expunge without MOVE;
  // expunging is UID EXPUNGE of the given UIDs, and a plain EXPUNGE only on
  // a server without UIDPLUS while no other message carries \Deleted (else
  // an error, and the flags stay set).
  Status UIDStoreFlag(uint32_t uid, std::string_view flag, bool add);
  Status UIDBatchStoreFlag(const std::vector<uint32_t>& uids, std::string_view flag, bool add);
  Status UIDMoveOrCopyDelete(uint32_t uid, std::string_view dest_server_name);
  Status UIDBatchMoveOrCopyDelete(const std::vector<uint32_t>& uids, std::string_view dest_server_name);
  Status UIDDeletePermanent(const std::vector<uint32_t>& uids);
  Status ExpungeAll();
  Status Append(std::string_view server_name, std::string_view flags, std::string_view message);

  // IDLE until a change (true), the timeout or ctx's end (false, no error).
  // A tagged NO or BAD gives ErrIdleNotSupported; any other tagged end,
  // before or after the "+", "IDLE 意外结束: %s".
  Result<bool> WaitIdle(const Context& ctx, Clock::duration timeout);

  // The engine, for the commands above and for tests.
  std::string NextTag();
  // One line without its line end.
  Result<std::string> ReadLine();
  Status WriteRaw(std::string_view text);
  // Lines and literals up to the tagged status of tag.
  Response ReadResponse(std::string_view tag);
  // One tagged command (tag and CR LF added) under the 35 s deadline.
  Response Cmd(std::string_view command);
  // The same for a command with literals or caller text.
  Response Cmd(const Command& command);

 private:
  friend Result<std::unique_ptr<IMAPClient>> DialIMAP(const Context&, std::string_view, int, const models::SecurityMode&,
                                                      const IMAPTimeouts&);
  IMAPClient(std::unique_ptr<net::Conn> conn, std::string host, IMAPTimeouts timeouts);

  // The next framed piece (line or literal) from the server, under ctx.
  Result<ResponsePiece> ReadPiece(const Context& ctx);
  Result<std::string> ReadLineCtx(const Context& ctx);
  Response ReadResponseCtx(const Context& ctx, std::string_view tag);
  // Sends a tagged command, waiting for "+" before each literal. The
  // handshake error for chunk i is handshake_errors[i] when given.
  Status SendChunks(const Context& ctx, std::string_view tag, const Command& command,
                    const std::vector<std::string>& handshake_errors);
  Status SelectOrExamine(std::string_view verb, std::string_view server_name);
  FetchResult UIDFetchRaw(const std::vector<uint32_t>& uids, std::string_view item, bool header_mode);
  Status ExpungeOrFallback(const std::vector<uint32_t>& uids);
  Status LoginWithLiterals(std::string_view user, std::string_view password);
  void RunCloseCallback();
  // A read error after the server said BYE (the line's text after "* "):
  // the error names what the server said.
  static Error AfterBye(const std::optional<std::string>& bye, const Error& cause);
  static bool IsBye(std::string_view line);
  // Every framing error breaks the stream: the connection is closed.
  Error Broken(const Error& cause);

  std::unique_ptr<net::Conn> conn_;
  std::unique_ptr<net::BufferedReader> br_;
  ResponseReader reader_;
  int64_t tag_seq_ = 0;
  std::string host_;
  uint32_t last_uid_validity_ = 0;
  int64_t last_exists_ = 0;
  uint32_t last_uid_next_ = 0;
  std::mutex close_mu_;
  std::once_flag close_once_;
  std::function<void()> on_close_;
  IMAPTimeouts timeouts_;
  Context ctx_;  // commands run under the background context and their deadlines
};

// Connects, reads the greeting and, for "startTLS", upgrades the
// connection. Security "implicitTLS" does TLS at once; any other value but
// "startTLS" is plain TCP.
Result<std::unique_ptr<IMAPClient>> DialIMAP(const Context& ctx, std::string_view host, int port,
                                             const models::SecurityMode& security, const IMAPTimeouts& timeouts = {});

}  // namespace corvane::protocols::imap
