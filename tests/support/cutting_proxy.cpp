/*
 * Relays bytes between a client and a local server and follows the server's side closely enough to
 * stop halfway through a chosen IMAP literal. The acceptor's callback decides for each new client
 * whether Relay runs. Relay reads the server stream as lines and counted literals, with its parser
 * state local to the connection. The armed cut is shared under mu_, so whichever connection
 * reaches the chosen literal takes it.
 */
#include "support/cutting_proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "support/loopback.h"

namespace corvane::testing {
namespace {

// The size of the literal that a server line announces at its end
// ("... BODY[HEADER.FIELDS (...)] {123}"), when it is a FETCH line.
std::optional<size_t> FetchLiteralSize(const std::string& line) {
  // For "* 1 FETCH (BODY[] {123}\r\n" the line end goes, the last '{' is found and the digits
  // build up 1, 12, 123. Anything but digits between the braces gives nullopt.
  std::string_view l(line);
  if (l.ends_with("\r\n")) l.remove_suffix(2);
  if (!l.ends_with('}') || l.find(" FETCH ") == std::string_view::npos) return std::nullopt;
  size_t open = l.rfind('{');
  if (open == std::string_view::npos) return std::nullopt;
  size_t n = 0;
  for (char c : l.substr(open + 1, l.size() - open - 2)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  return n;
}

// What the relay knows of one connection's server stream.
struct StreamState {
  std::string line;         // the current line, not yet passed on
  size_t literal_left = 0;  // literal bytes still to pass on verbatim
  bool cut_after = false;   // cut once literal_left reaches 0
};

}  // namespace

CuttingProxy::CuttingProxy(int upstream_port)
    : upstream_port_(upstream_port), acceptor_([this](int client) -> std::function<void()> {
        // The lock covers just this decision. It is released before Relay runs, which takes mu_
        // itself.
        std::lock_guard lock(mu_);
        if (refusing_) return {};
        return [this, client] { Relay(client); };
      }) {}

CuttingProxy::~CuttingProxy() = default;

void CuttingProxy::CutInFetchLiteral(size_t literals_before, bool refuse_after) {
  std::lock_guard lock(mu_);
  armed_ = true;
  // Arming again forgets the last cut, so HasCut speaks of the latest call.
  cut_ = false;
  literals_before_ = literals_before;
  refuse_after_ = refuse_after;
}

bool CuttingProxy::HasCut() {
  std::lock_guard lock(mu_);
  return cut_;
}

void CuttingProxy::RefuseNewConnections(bool refuse) {
  std::lock_guard lock(mu_);
  refusing_ = refuse;
}

void CuttingProxy::Relay(int client_fd) {
  int server_fd = ConnectLoopback(upstream_port_);
  if (server_fd >= 0) acceptor_.Keep(server_fd);
  StreamState st;
  char buf[65536];
  bool open = server_fd >= 0;
  while (open) {
    pollfd p[2] = {{client_fd, POLLIN, 0}, {server_fd, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    if (p[0].revents != 0) {
      ssize_t n = ::recv(client_fd, buf, sizeof buf, 0);
      open = n > 0 && SendAll(server_fd, buf, static_cast<size_t>(n));
    }
    if (open && p[1].revents != 0) {
      ssize_t n = ::recv(server_fd, buf, sizeof buf, 0);
      open = n > 0;
      // One recv may hold several lines and literals or a piece of one, so the chunk is walked
      // step by step and st carries what is unfinished into the next recv.
      for (ssize_t i = 0; open && i < n;) {
        if (st.literal_left > 0) {
          size_t m = std::min(st.literal_left, static_cast<size_t>(n - i));
          open = SendAll(client_fd, buf + i, m);
          st.literal_left -= m;
          i += static_cast<ssize_t>(m);
          if (st.literal_left == 0 && st.cut_after) open = false;
          continue;
        }
        const char* nl = static_cast<const char*>(std::memchr(buf + i, '\n', static_cast<size_t>(n - i)));
        size_t take = nl ? static_cast<size_t>(nl - (buf + i)) + 1 : static_cast<size_t>(n - i);
        st.line.append(buf + i, take);
        i += static_cast<ssize_t>(take);
        // A line without its end is held back from the client until the rest arrives, since it may
        // announce a literal.
        if (!nl) continue;
        // The announcing line goes out before the cut is decided, so the client is promised the
        // full size and then gets less.
        open = SendAll(client_fd, st.line.data(), st.line.size());
        if (auto size = FetchLiteralSize(st.line)) {
          st.literal_left = *size;
          std::lock_guard lock(mu_);
          if (armed_) {
            // With literals_before 2, two announced literals count it down to 0 and the third is
            // cut.
            if (literals_before_ > 0) {
              --literals_before_;
            } else {
              // Half the literal, then the link goes.
              armed_ = false;
              cut_ = true;
              refusing_ = refusing_ || refuse_after_;
              // A literal of 123 bytes ends after 61. Sizes 0 and 1 halve to 0, and the connection
              // must then end right here, because the literal branch above does not run with
              // nothing left.
              st.literal_left = *size / 2;
              st.cut_after = true;
              if (st.literal_left == 0) open = false;
            }
          }
        }
        st.line.clear();
      }
    }
  }
  ::shutdown(client_fd, SHUT_RDWR);
  if (server_fd >= 0) ::shutdown(server_fd, SHUT_RDWR);
}

}  // namespace corvane::testing
