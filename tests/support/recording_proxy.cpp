/*
 * Relays each accepted client to the upstream port while keeping what that client sent. The
 * acceptor's callback adds an entry to conns_ and hands back the work, Relay, which copies bytes
 * both ways but splits only the client's side into lines. The public queries work out their
 * answers from those entries, and mu_ guards conns_ on both sides.
 */
#include "support/recording_proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "support/loopback.h"

namespace corvane::testing {

RecordingProxy::RecordingProxy(int upstream_port)
    : upstream_port_(upstream_port), acceptor_([this](int client) -> std::function<void()> {
        std::lock_guard lock(mu_);
        size_t index = conns_.size();
        auto now = std::chrono::steady_clock::now();
        // Both times start equal, so a client that never completes a line still counts itself at
        // its own accepting. Entries are never removed, which keeps index valid.
        conns_.push_back({{}, {}, now, now});
        return [this, client, index] { Relay(client, index); };
      }) {}

RecordingProxy::~RecordingProxy() = default;

void RecordingProxy::Relay(int client_fd, size_t index) {
  int server_fd = ConnectLoopback(upstream_port_);
  if (server_fd >= 0) acceptor_.Keep(server_fd);
  char buf[65536];
  while (server_fd >= 0) {
    pollfd p[2] = {{client_fd, POLLIN, 0}, {server_fd, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    if (p[0].revents != 0) {
      ssize_t n = ::recv(client_fd, buf, sizeof buf, 0);
      if (n <= 0 || !SendAll(server_fd, buf, static_cast<size_t>(n))) break;
      // The lock stays held while rec is in use, because another accept may reallocate conns_ and
      // leave the reference dangling.
      std::lock_guard lock(mu_);
      Recorded& rec = conns_[index];
      rec.partial.append(buf, static_cast<size_t>(n));
      // With "A1 NOOP\r\nA2" in partial, "A1 NOOP" becomes a line and "A2" waits for the next
      // chunk; text without a newline never shows up in Lines().
      for (size_t nl; (nl = rec.partial.find('\n')) != std::string::npos;) {
        std::string line = rec.partial.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        rec.lines.push_back(std::move(line));
        rec.last_line = std::chrono::steady_clock::now();
        rec.partial.erase(0, nl + 1);
      }
    }
    if (p[1].revents != 0) {
      ssize_t n = ::recv(server_fd, buf, sizeof buf, 0);
      if (n <= 0 || !SendAll(client_fd, buf, static_cast<size_t>(n))) break;
    }
  }
  ::shutdown(client_fd, SHUT_RDWR);
  if (server_fd >= 0) ::shutdown(server_fd, SHUT_RDWR);
}

int RecordingProxy::Connections() {
  std::lock_guard lock(mu_);
  return static_cast<int>(conns_.size());
}

int RecordingProxy::MostOpenAtOnce() {
  std::lock_guard lock(mu_);
  int most = 0;
  // The count can only rise at an accept, so checking those instants finds the maximum. For spans
  // 0-5, 3-9 and 6-8 the counts are 1, 2 and 2, giving 2.
  for (const auto& c : conns_) {
    // Those at work when c was accepted, c included.
    int at_once = 0;
    for (const auto& o : conns_) at_once += o.accepted <= c.accepted && c.accepted <= o.last_line ? 1 : 0;
    most = std::max(most, at_once);
  }
  return most;
}

std::vector<std::vector<std::string>> RecordingProxy::Lines() {
  std::lock_guard lock(mu_);
  std::vector<std::vector<std::string>> out;
  for (const auto& c : conns_) out.push_back(c.lines);
  return out;
}

int RecordingProxy::CountLinesWith(const std::string& text) {
  std::lock_guard lock(mu_);
  int n = 0;
  for (const auto& c : conns_) {
    for (const auto& line : c.lines) n += line.find(text) != std::string::npos ? 1 : 0;
  }
  return n;
}

}  // namespace corvane::testing
