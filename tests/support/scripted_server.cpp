/*
 * Plays scripts against real client connections on a background thread and gathers what went
 * wrong. Start opens the listening socket and launches Run, which accepts one connection per
 * script and passes it to Play; Play works through ReadLine and WriteAll, which use TLS once ssl_
 * is set. The connection state (fd_, ssl_, inbuf_) has no lock: it belongs to the thread until
 * Finish has joined it. The failures, received lines and accept times are shared with the test
 * under mu_.
 */
#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace corvane::testing {
namespace {
// Also bounds the wait for a client to connect. The TLS socket timeout divides it by 1000, so a
// value below 1000 would become zero there, which means no timeout at all.
constexpr int kReadLimitMs = 5000;
}

ScriptedServer::ScriptedServer(std::vector<Step> script, const TestCerts* certs, bool implicit_tls)
    : certs_(certs), implicit_tls_(implicit_tls) {
  // A single script runs as a list of one, but several_ stays false: its connection is left open
  // when the script ends, and Finish does not look for further clients.
  scripts_.push_back(std::move(script));
  Start();
}

ScriptedServer::ScriptedServer(std::vector<std::vector<Step>> connections, const TestCerts* certs, bool implicit_tls)
    : scripts_(std::move(connections)), several_(true), certs_(certs), implicit_tls_(implicit_tls) {
  Start();
}

std::unique_ptr<ScriptedServer> ScriptedServer::Several(std::vector<std::vector<Step>> connections,
                                                        const TestCerts* certs, bool implicit_tls) {
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<ScriptedServer>(new ScriptedServer(std::move(connections), certs, implicit_tls));
}

void ScriptedServer::Start() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0) {
    Failure(std::string("listen: ") + std::strerror(errno));
    // The thread is not started and port_ stays 0; Finish then has nothing to join and just
    // returns the failure.
    return;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  if (certs_ != nullptr) {
    ssl_ctx_ = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_chain_file(ssl_ctx_, certs_->cert_pem.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ssl_ctx_, certs_->key_pem.c_str(), SSL_FILETYPE_PEM) != 1) {
      Failure("server certificate could not be loaded");
    }
  }
  // Started last, so that Run sees port_ and ssl_ctx_ already set without taking a lock.
  thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer() {
  // Joins the thread first; freeing the TLS objects or closing the sockets earlier would pull them
  // away from a running script.
  Finish();
  if (ssl_ != nullptr) SSL_free(ssl_);
  if (ssl_ctx_ != nullptr) SSL_CTX_free(ssl_ctx_);
  if (fd_ >= 0) ::close(fd_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

void ScriptedServer::Failure(const std::string& text) {
  // Takes mu_ itself, so callers must not hold it: the mutex is not recursive.
  std::lock_guard lock(mu_);
  failures_.push_back(text);
}

std::string ScriptedServer::Finish() {
  if (thread_.joinable()) {
    // Joined before mu_ is taken, since the thread needs that mutex to record lines and failures
    // and would otherwise deadlock with this call. A second Finish skips this block and returns
    // the same failures.
    thread_.join();
    // A client that connected after the last script waits in the backlog.
    pollfd p{listen_fd_, POLLIN, 0};
    if (several_ && listen_fd_ >= 0 && ::poll(&p, 1, 0) > 0) Failure("a connection beyond the last script");
  }
  std::lock_guard lock(mu_);
  std::string out;
  for (auto& f : failures_) out += f + "\n";
  return out;
}

std::vector<std::string> ScriptedServer::Received() {
  std::lock_guard lock(mu_);
  return received_;
}

std::vector<std::chrono::steady_clock::time_point> ScriptedServer::AcceptTimes() {
  std::lock_guard lock(mu_);
  return accepted_;
}

void ScriptedServer::CloseConnection() {
  if (ssl_ != nullptr) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  // SSL_free leaves a descriptor given through SSL_set_fd open, so it is closed here. Clearing
  // inbuf_ afterwards keeps one client's leftover bytes out of the next client's first line.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  inbuf_.clear();
}

bool ScriptedServer::WriteAll(const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n;
    if (ssl_ != nullptr) {
      size_t put = 0;
      n = SSL_write_ex(ssl_, data.data() + off, data.size() - off, &put) == 1 ? static_cast<ssize_t>(put) : -1;
    } else {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
      // SIGPIPE that would end the test process.
      n = ::send(fd_, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    }
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

bool ScriptedServer::ReadLine(std::string& line) {
  for (;;) {
    // Buffered lines are served before the socket is touched: after "a\r\nb\n" arrives, this call
    // returns "a" and the next one "b" without waiting.
    auto nl = inbuf_.find('\n');
    if (nl != std::string::npos) {
      line = inbuf_.substr(0, nl);
      inbuf_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::lock_guard lock(mu_);
      received_.push_back(line);
      return true;
    }
    // Bytes that OpenSSL has already decrypted are invisible to poll on the socket, so waiting
    // while some are pending could time out with data at hand.
    if (ssl_ == nullptr || SSL_pending(ssl_) == 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, kReadLimitMs) <= 0) return false;
    }
    char buf[16384];
    ssize_t n;
    if (ssl_ != nullptr) {
      size_t got = 0;
      n = SSL_read_ex(ssl_, buf, sizeof buf, &got) == 1 ? static_cast<ssize_t>(got) : -1;
    } else {
      n = ::recv(fd_, buf, sizeof buf, 0);
    }
    if (n <= 0) return false;
    inbuf_.append(buf, static_cast<size_t>(n));
  }
}

void ScriptedServer::Run() {
  if (listen_fd_ < 0 || port_ == 0) return;
  for (size_t n = 0; n < scripts_.size(); ++n) {
    // The previous connection stays open until its script has ended, and is closed before the wait
    // for the next client begins.
    if (n > 0) CloseConnection();
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, kReadLimitMs) <= 0) {
      Failure(several_ ? "connection " + std::to_string(n + 1) + ": no client connected" : "no client connected");
      return;
    }
    fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd_ < 0) {
      Failure("accept failed");
      return;
    }
    {
      std::lock_guard lock(mu_);
      accepted_.push_back(std::chrono::steady_clock::now());
    }
    // A failed script ends the whole run; the scripts after it are not played.
    if (!Play(scripts_[n])) return;
  }
  if (several_) CloseConnection();
}

bool ScriptedServer::Play(const std::vector<Step>& script) {
  auto start_tls = [this]() -> bool {
    if (ssl_ctx_ == nullptr) {
      Failure("TLS step without certificates");
      return false;
    }
    ssl_ = SSL_new(ssl_ctx_);
    SSL_set_fd(ssl_, fd_);
    // Play's polls do not cover the handshake, so the socket gets its own limit. It stays in force
    // afterwards and also bounds a TLS read when only part of a record has arrived.
    timeval tv{kReadLimitMs / 1000, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (SSL_accept(ssl_) != 1) {
      ERR_clear_error();
      SSL_free(ssl_);
      ssl_ = nullptr;  // the client gave up (for example on verification)
      Failure("TLS handshake failed");
      return false;
    }
    return true;
  };
  if (implicit_tls_ && !start_tls()) return false;
  for (size_t i = 0; i < script.size(); ++i) {
    const Step& s = script[i];
    std::string line;
    switch (s.kind) {
      case Step::Kind::kSend:
        if (!WriteAll(s.text)) {
          Failure("step " + std::to_string(i) + ": write failed");
          return false;
        }
        break;
      case Step::Kind::kExpect:
        if (!ReadLine(line)) {
          Failure("step " + std::to_string(i) + ": expected \"" + s.text + "\", got nothing");
          return false;
        }
        if (line != s.text) {
          Failure("step " + std::to_string(i) + ": expected \"" + s.text + "\", got \"" + line + "\"");
          return false;
        }
        break;
      case Step::Kind::kExpectAny:
        if (!ReadLine(line)) {
          Failure("step " + std::to_string(i) + ": expected a line, got nothing");
          return false;
        }
        break;
      case Step::Kind::kStartTLS:
        // Looks only at bytes ReadLine has already taken off the socket. The failure is noted, but
        // the script still goes on to the handshake.
        if (!inbuf_.empty()) Failure("step " + std::to_string(i) + ": client sent bytes before the TLS handshake");
        if (!start_tls()) return false;
        break;
      case Step::Kind::kAwaitClose: {
        // Ends when the peer closes or when nothing arrives within the read limit, and neither is
        // a failure. Lines read meanwhile still land in received_.
        while (ReadLine(line)) {
        }
        break;
      }
      case Step::Kind::kClose:
        ::shutdown(fd_, SHUT_RDWR);
        // Steps after a close are not played, yet the script counts as completed, so Run moves on
        // to the next one. The descriptor itself is closed later.
        return true;
      case Step::Kind::kPause: {
        // Asks only for the peer's hang-up, so incoming data does not cut the pause short, while a
        // client that closes ends it early.
        pollfd q{fd_, POLLRDHUP, 0};
        ::poll(&q, 1, static_cast<int>(s.pause.count()));
        break;
      }
    }
  }
  return true;
}

}  // namespace corvane::testing
