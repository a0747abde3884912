// One client connection over TCP, optionally upgraded to TLS.
//
// The socket is non-blocking; every read, write and handshake waits with
// poll() on the socket together with the Context's descriptor, so a call
// ends when data moves, when the caller's context ends (its error, wrapped),
// or when the connection's own per-step deadline passes (ErrTimeout). One
// thread drives a connection; ForceClose may come from any thread and wakes
// a blocked call through shutdown(), which Linux honours where close() and
// socket time-outs do not. Used by the IMAP and SMTP clients.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/context.h"
#include "common/error.h"

typedef struct ssl_st SSL;

namespace corvane::protocols::net {

class Conn {
 public:
  using Clock = std::chrono::steady_clock;

  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // A TCP connection to host:port (IPv4 or IPv6; the first address that
  // answers wins). Name resolution and connecting together take at most
  // timeout, and end early when ctx ends.
  static Result<std::unique_ptr<Conn>> Dial(const Context& ctx, std::string_view host, int port,
                                            Clock::duration timeout);
  // Dial followed by a TLS handshake with host as the server name, both
  // within the one timeout.
  static Result<std::unique_ptr<Conn>> DialTLS(const Context& ctx, std::string_view host, int port,
                                               Clock::duration timeout);

  // Runs a TLS client handshake over this open TCP connection (STARTTLS):
  // TLS 1.2 or newer, the chain verified against the system trust store
  // (SSL_CERT_FILE and SSL_CERT_DIR honoured), the certificate checked for
  // server_name (a DNS name, sent as SNI, or an IP literal). Waits under ctx
  // and the connection's deadline. Anything a caller buffered from the
  // plain stream must be dropped by that caller.
  Status StartTLS(const Context& ctx, std::string_view server_name);

  // Reads up to n bytes (at least one). The peer's end of stream is ErrEOF.
  Result<size_t> Read(const Context& ctx, char* buf, size_t n);
  // Writes all of data.
  Status Write(const Context& ctx, std::string_view data);

  // The per-step deadline for the following reads, writes and handshakes.
  void SetDeadline(Clock::time_point t);
  void SetTimeout(Clock::duration d) { SetDeadline(Clock::now() + d); }
  void ClearDeadline();

  // Breaks the connection from any thread: a blocked call fails with
  // ErrClosed, and so does every later one. The descriptor stays open until
  // Close or destruction, so it cannot be reused under the owner's feet.
  Status ForceClose();
  // Closes the socket (owner only). Safe after ForceClose and twice.
  Status Close();

  bool IsTLS() const { return ssl_ != nullptr; }
  // "host:port" as dialled.
  const std::string& Address() const { return address_; }

 private:
  Conn(int fd, std::string address) : fd_(fd), address_(std::move(address)) {}

  // Waits until the socket is ready for events (POLLIN or POLLOUT).
  Status WaitReady(const Context& ctx, short events, std::string_view op);
  Error OpError(std::string_view op, const Error& cause) const;

  int fd_;
  std::string address_;
  SSL* ssl_ = nullptr;
  // Nanoseconds since the steady clock's epoch; 0 for none.
  std::atomic<int64_t> deadline_ns_{0};
  std::atomic<bool> closed_{false};
  std::mutex fd_mu_;  // guards fd_ between Close and ForceClose
};

}  // namespace corvane::protocols::net
