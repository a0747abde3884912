/*
 * Opens a non-blocking TCP socket, optionally puts a TLS session on it, and moves bytes under
 * deadlines and cancellation. Dial resolves the host and tries its addresses in turn; StartTLS
 * later sets ssl_, which switches Read and Write from recv and send to OpenSSL. Both try the
 * transfer first and, when it would block, wait in WaitFd and try again. The atomics closed_ and
 * deadline_ns_ are read again on each pass, so a ForceClose from another thread is noticed. Close
 * frees the session before the descriptor.
 */
#include "protocols/net/conn.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "protocols/net/errors.h"
#include "protocols/net/host_port.h"
#include "protocols/net/resolve.h"
#include "protocols/net/tls_client.h"

namespace corvane::protocols::net {
namespace {

using Clock = Conn::Clock;

int64_t ToNs(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// OpenSSL writes with write(), which raises SIGPIPE on a dead peer; the
// programs ignore the signal, and so does every process that dials.
void IgnoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

Error ErrnoError(std::string_view what, int err) { return Error(std::string(what) + ": " + std::strerror(err)); }

// Why a step may not go on: the connection closed, ctx ended or the
// deadline (deadline_ns, 0: none) passed. Empty while it may.
std::optional<Error> StepEnded(const Context& ctx, const std::atomic<int64_t>& deadline_ns,
                               const std::atomic<bool>* closed) {
  if (closed != nullptr && closed->load()) return ErrClosed();
  if (auto err = ctx.Err()) return *err;
  int64_t limit = deadline_ns.load();
  if (limit != 0 && ToNs(Clock::now()) >= limit) return ErrTimeout();
  return std::nullopt;
}

// Waits for fd to become ready or for the end of ctx or of deadline_ns (0:
// none). Empty on readiness; else the reason.
std::optional<Error> WaitFd(const Context& ctx, int fd, short events, const std::atomic<int64_t>& deadline_ns,
                            const std::atomic<bool>* closed) {
  for (;;) {
    if (auto why = StepEnded(ctx, deadline_ns, closed)) return why;
    int64_t now = ToNs(Clock::now());
    int64_t limit = deadline_ns.load();
    // The earlier of the two deadlines bounds the wait; a limit of 0 means there is none, so poll
    // gets -1 and waits without a time limit.
    if (auto d = ctx.Deadline()) {
      int64_t c = ToNs(*d);
      if (limit == 0 || c < limit) limit = c;
    }
    int timeout_ms = -1;
    if (limit != 0) {
      int64_t left = limit - now;
      // Rounded up to whole milliseconds: 1,500,000 ns left gives 2 ms, while rounding down would
      // wake early and turn the last fraction into a busy loop. The cap of one hour keeps the
      // value within int; the loop then waits again.
      timeout_ms = left <= 0 ? 0 : static_cast<int>(std::min<int64_t>((left + 999999) / 1000000, 3600000));
    }
    pollfd fds[2] = {{fd, events, 0}, {ctx.Fd(), POLLIN, 0}};
    int n = ::poll(fds, ctx.Fd() >= 0 ? 2 : 1, timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoError("poll", errno);
    }
    if (n > 0 && fds[0].revents != 0) {
      // Readiness covers POLLERR and POLLHUP too, which the caller's next socket call turns into
      // an error. shutdown() from ForceClose also wakes poll this way, hence the check of closed.
      if (closed != nullptr && closed->load()) return ErrClosed();
      return std::nullopt;
    }
    // Otherwise the context's descriptor fired or a deadline passed: the
    // checks at the top of the loop name which.
  }
}

}  // namespace

Conn::~Conn() { (void)Close(); }

Error Conn::OpError(std::string_view op, const Error& cause) const {
  return Error::Wrap(cause, std::string(op) + " tcp " + address_);
}

Result<std::unique_ptr<Conn>> Conn::Dial(const Context& ctx, std::string_view host, int port,
                                         Clock::duration timeout) {
  IgnoreSigpipe();
  std::string address = JoinHostPort(StripBrackets(host), port);
  if (auto err = ctx.Err()) return Fail(*err, "dial tcp " + address);
  // One deadline covers name resolution and all connection attempts; no address gets a fresh
  // time-out.
  auto deadline = Clock::now() + timeout;
  auto addrs = Resolve(ctx, std::string(host), port, deadline);
  if (!addrs) return Fail(addrs.error(), "dial tcp " + address);

  std::optional<Error> last;
  std::atomic<int64_t> deadline_ns{ToNs(deadline)};
  for (addrinfo* ai = addrs->get(); ai != nullptr; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last = ErrnoError("socket", errno);
      continue;
    }
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno != EINPROGRESS) {
      last = ErrnoError("connect", errno);
      ::close(fd);
      continue;
    }
    if (rc != 0) {
      if (auto why = WaitFd(ctx, fd, POLLOUT, deadline_ns, nullptr)) {
        ::close(fd);
        // Time and cancellation end the whole dial, not just this address.
        return Fail(*why, "dial tcp " + address);
      }
      // A socket turns writable when connecting failed as well as when it succeeded; SO_ERROR
      // tells the two apart.
      int soerr = 0;
      socklen_t len = sizeof soerr;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
      if (soerr != 0) {
        last = ErrnoError("connect", soerr);
        ::close(fd);
        continue;
      }
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return std::unique_ptr<Conn>(new Conn(fd, address));
  }
  return Fail(last.value_or(Error("no address")), "dial tcp " + address);
}

Result<std::unique_ptr<Conn>> Conn::DialTLS(const Context& ctx, std::string_view host, int port,
                                            Clock::duration timeout) {
  // Taken before dialling, so the handshake gets only what is left: with a timeout of 10 s and 4 s
  // spent in Dial, 6 s remain.
  auto deadline = Clock::now() + timeout;
  auto conn = Dial(ctx, host, port, timeout);
  if (!conn) return conn;
  (*conn)->SetDeadline(deadline);
  if (auto st = (*conn)->StartTLS(ctx, host); !st) return std::unexpected(st.error());
  (*conn)->ClearDeadline();
  return conn;
}

Status Conn::WaitReady(const Context& ctx, short events, std::string_view op) {
  if (auto why = WaitFd(ctx, fd_, events, deadline_ns_, &closed_)) return Fail(OpError(op, *why));
  return Ok();
}

Status Conn::StartTLS(const Context& ctx, std::string_view server_name) {
  if (closed_.load()) return Fail(OpError("tls handshake", ErrClosed()));
  if (ssl_ != nullptr) return Fail(OpError("tls handshake", Error("already TLS")));
  // The session stays local until the handshake succeeds: each failing path below frees it, and
  // ssl_ stays null.
  auto ssl = NewClientSSL(fd_, server_name);
  if (!ssl) return Fail(OpError("tls handshake", ssl.error()));
  for (;;) {
    // SSL_get_error also looks at this thread's error queue, so entries left by an earlier call
    // must go first.
    ERR_clear_error();
    int rc = SSL_connect(*ssl);
    if (rc == 1) break;
    int err = SSL_get_error(*ssl, rc);
    Status st;
    if (err == SSL_ERROR_WANT_READ) {
      st = WaitReady(ctx, POLLIN, "tls handshake");
    } else if (err == SSL_ERROR_WANT_WRITE) {
      st = WaitReady(ctx, POLLOUT, "tls handshake");
    } else {
      // The cause is built before SSL_free because TlsFailureText reads the verification result
      // from the session. closed_ comes first, as a shutdown by ForceClose would otherwise look
      // like an end of stream or a socket error.
      Error cause = closed_.load()                                    ? ErrClosed()
                    : (err == SSL_ERROR_SYSCALL && errno != 0)        ? ErrnoError("tls", errno)
                    : (err == SSL_ERROR_SYSCALL || err == SSL_ERROR_ZERO_RETURN) ? Error::Wrap(ErrEOF(), "tls")
                                                                      : Error(TlsFailureText(*ssl));
      SSL_free(*ssl);
      return Fail(OpError("tls handshake", cause));
    }
    if (!st) {
      SSL_free(*ssl);
      return st;
    }
  }
  ssl_ = *ssl;
  return Ok();
}

Result<size_t> Conn::Read(const Context& ctx, char* buf, size_t n) {
  // Without this, an empty request would make recv return 0, which is taken for the end of the
  // stream.
  if (n == 0) return 0;
  for (;;) {
    // Checked before every read, not only when one would block: a peer that
    // never stops sending must not outrun the step's deadline or the
    // caller's context.
    if (auto why = StepEnded(ctx, deadline_ns_, &closed_)) return Fail(OpError("read", *why));
    if (ssl_ != nullptr) {
      ERR_clear_error();
      size_t got = 0;
      // Tried before any poll: OpenSSL may already hold decrypted bytes that the socket no longer
      // shows as readable.
      int rc = SSL_read_ex(ssl_, buf, n, &got);
      if (rc == 1) return got;
      int err = SSL_get_error(ssl_, rc);
      if (err == SSL_ERROR_WANT_READ) {
        if (auto st = WaitReady(ctx, POLLIN, "read"); !st) return std::unexpected(st.error());
        continue;
      }
      if (err == SSL_ERROR_WANT_WRITE) {
        if (auto st = WaitReady(ctx, POLLOUT, "read"); !st) return std::unexpected(st.error());
        continue;
      }
      if (closed_.load()) return Fail(OpError("read", ErrClosed()));
      if (err == SSL_ERROR_ZERO_RETURN || (err == SSL_ERROR_SYSCALL && errno == 0)) {
        return Fail(OpError("read", ErrEOF()));
      }
      if (err == SSL_ERROR_SYSCALL) return Fail(OpError("read", ErrnoError("recv", errno)));
      return Fail(OpError("read", Error(TlsFailureText(nullptr))));
    }
    ssize_t got = ::recv(fd_, buf, n, 0);
    if (got > 0) return static_cast<size_t>(got);
    // ForceClose makes recv return 0, so closed_ must be checked before that is reported as EOF.
    if (closed_.load()) return Fail(OpError("read", ErrClosed()));
    if (got == 0) return Fail(OpError("read", ErrEOF()));
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(OpError("read", ErrnoError("recv", errno)));
    if (auto st = WaitReady(ctx, POLLIN, "read"); !st) return std::unexpected(st.error());
  }
}

Status Conn::Write(const Context& ctx, std::string_view data) {
  // Each pass drops what was sent from the front of data. After an error part of it may already be
  // on the wire, and the caller is not told how much.
  while (!data.empty()) {
    if (auto why = StepEnded(ctx, deadline_ns_, &closed_)) return Fail(OpError("write", *why));
    if (ssl_ != nullptr) {
      ERR_clear_error();
      size_t put = 0;
      int rc = SSL_write_ex(ssl_, data.data(), data.size(), &put);
      if (rc == 1) {
        data.remove_prefix(put);
        continue;
      }
      int err = SSL_get_error(ssl_, rc);
      // data is unchanged here, as OpenSSL expects a blocked write to be repeated with the same
      // arguments.
      if (err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) {
        if (auto st = WaitReady(ctx, err == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, "write"); !st) return st;
        continue;
      }
      if (closed_.load()) return Fail(OpError("write", ErrClosed()));
      if (err == SSL_ERROR_SYSCALL && errno != 0) return Fail(OpError("write", ErrnoError("send", errno)));
      return Fail(OpError("write", Error(TlsFailureText(nullptr))));
    }
    // send may take only part of data; MSG_NOSIGNAL gives EPIPE instead of a signal.
    ssize_t put = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (put >= 0) {
      data.remove_prefix(static_cast<size_t>(put));
      continue;
    }
    if (closed_.load()) return Fail(OpError("write", ErrClosed()));
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(OpError("write", ErrnoError("send", errno)));
    if (auto st = WaitReady(ctx, POLLOUT, "write"); !st) return st;
  }
  return Ok();
}

void Conn::SetDeadline(Clock::time_point t) {
  int64_t ns = ToNs(t);
  // 0 stands for no deadline, so a time point of exactly 0 is moved by 1 ns.
  deadline_ns_.store(ns == 0 ? 1 : ns);
}

void Conn::ClearDeadline() { deadline_ns_.store(0); }

Status Conn::ForceClose() {
  std::lock_guard lock(fd_mu_);
  // Set before shutdown(), so the thread it wakes already sees closed_. The exchange lets only the
  // first call shut the socket down, and the lock keeps Close from closing the descriptor in
  // between.
  bool was = closed_.exchange(true);
  if (fd_ < 0 || was) return Ok();
  if (::shutdown(fd_, SHUT_RDWR) != 0 && errno != ENOTCONN) return Fail(OpError("close", ErrnoError("shutdown", errno)));
  return Ok();
}

Status Conn::Close() {
  std::lock_guard lock(fd_mu_);
  closed_.store(true);
  if (fd_ < 0) return Ok();
  if (ssl_ != nullptr) {
    // SSL_free leaves the descriptor open, as SSL_set_fd does not hand over its ownership, and no
    // close_notify is sent.
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  int rc = ::close(fd_);
  int err = errno;
  // Cleared even when close() fails: Linux has released the number by then, and a second close
  // could hit a descriptor opened since.
  fd_ = -1;
  if (rc != 0) return Fail(OpError("close", ErrnoError("close", err)));
  return Ok();
}

}  // namespace corvane::protocols::net
