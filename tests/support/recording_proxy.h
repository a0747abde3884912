// A plain TCP relay on 127.0.0.1 in front of a real server (Dovecot), for
// tests that must see what a client sent: how many connections it opened,
// how many were open at once, and every line it wrote on each.
//
// Each accepted connection is relayed to 127.0.0.1:<upstream port> on a
// thread of its own until either side closes. The relay does not speak the
// protocol; it only splits the client's bytes into lines (CR LF dropped).
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_acceptor.h"

namespace corvane::testing {

class RecordingProxy {
 public:
  explicit RecordingProxy(int upstream_port);
  ~RecordingProxy();
  RecordingProxy(const RecordingProxy&) = delete;
  RecordingProxy& operator=(const RecordingProxy&) = delete;

  int port() const { return acceptor_.port(); }
  // Connections accepted so far.
  int Connections();
  // The most connections that were at work at the same time, a connection
  // counting from its accepting to its client's last line (a client that
  // logs out before it lets the next connection start is never counted
  // twice, however late the relay sees the close).
  int MostOpenAtOnce();
  // The client's lines of every connection, in accepting order.
  std::vector<std::vector<std::string>> Lines();
  // How many client lines contain text (across all connections).
  int CountLinesWith(const std::string& text);

 private:
  void Relay(int client_fd, size_t index);

  int upstream_port_;
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Recorded {
    std::vector<std::string> lines;
    std::string partial;
    TimePoint accepted;
    TimePoint last_line;
  };
  std::mutex mu_;
  std::vector<Recorded> conns_;
  LoopbackAcceptor acceptor_;  // last: stopped before the state above goes
};

}  // namespace corvane::testing
