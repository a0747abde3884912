/*
 * Stands between an IMAP client and server to record every answer, then serves those answers again
 * from memory. The proxy and the replay share one shape: a loopback listener, an acceptor thread
 * and one thread per connection. While recording, each session relays one command at a time and
 * files the answer under the command's text without its tag; Finish stops and joins the threads,
 * then hands the recording over. The replay looks each command up by that same text, so a command
 * must match a recorded one byte for byte to get its answer.
 */
#include "replay_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvane::bench {

namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "replay peer: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

int Listen(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) Die("socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) Die("listen");
  // The port was left at 0 in the bind, so the kernel picked a free one; it has to be read back
  // from the socket.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Die("connect");
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Waits for a connection while not stopping; -1 once stopping.
int AcceptUnlessStopping(int listen_fd, const std::atomic<bool>& stopping) {
  while (!stopping) {
    pollfd p{listen_fd, POLLIN, 0};
    // The 100 ms timeout bounds how long a set stopping flag can go unnoticed while no one
    // connects.
    if (::poll(&p, 1, 100) <= 0) continue;
    int fd = ::accept(listen_fd, nullptr, nullptr);
    if (fd < 0) continue;
    // An answer goes out as two sends, and without this the small second one could wait for the
    // peer's acknowledgement of the first.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }
  return -1;
}

// One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has hung
// up into a false result instead of a SIGPIPE that would end the process.
bool SendAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Buffered reading of CRLF lines and raw byte counts.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}
  // The next line with its CRLF; false at end of stream.
  bool Line(std::string& out) {
    for (;;) {
      size_t nl = buf_.find("\r\n", pos_);
      if (nl != std::string::npos) {
        out.assign(buf_, pos_, nl + 2 - pos_);
        pos_ = nl + 2;
        return true;
      }
      if (!Fill()) return false;
    }
  }
  // Appends the next n bytes to out, whereas Line replaces it: a literal's bytes thus land right
  // behind the line that announced them.
  bool Bytes(size_t n, std::string& out) {
    while (buf_.size() - pos_ < n) {
      if (!Fill()) return false;
    }
    out.append(buf_, pos_, n);
    pos_ += n;
    return true;
  }

 private:
  bool Fill() {
    // Consumed bytes are dropped only when more input is needed, so lines already buffered are
    // handed out without moving the rest.
    if (pos_ > 0) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  int fd_;
  std::string buf_;
  size_t pos_ = 0;
};

// The literal size announced at the end of a line ("{123}\r\n"), or -1.
long LiteralAtEnd(const std::string& line) {
  if (line.size() < 5 || line[line.size() - 3] != '}') return -1;
  size_t open = line.rfind('{', line.size() - 3);
  if (open == std::string::npos) return -1;
  char* end = nullptr;
  long n = std::strtol(line.c_str() + open + 1, &end, 10);
  // The number must end exactly at the closing brace: "{123}" gives 123, while "{12a}" or "{}"
  // gives -1.
  return end == line.c_str() + line.size() - 3 && n >= 0 ? n : -1;
}

}  // namespace

namespace {

// A thread that takes connections until stopping and serves each on a thread
// of its own (kept in sessions, joined by the owner after the acceptor).
template <typename Serve>
std::thread Acceptor(int listen_fd, const std::atomic<bool>& stopping, std::vector<std::thread>& sessions,
                     Serve serve) {
  return std::thread([listen_fd, &stopping, &sessions, serve] {
    for (;;) {
      int fd = AcceptUnlessStopping(listen_fd, stopping);
      if (fd < 0) return;
      // No lock guards sessions: the owner may touch it only once the acceptor is joined.
      sessions.emplace_back([serve, fd] { serve(fd); });
    }
  });
}

}  // namespace

RecordingProxy::RecordingProxy(int upstream_port) : upstream_port_(upstream_port) {
  listen_fd_ = Listen(&port_);
  acceptor_ = Acceptor(listen_fd_, stopping_, sessions_, [this](int fd) { Serve(fd); });
}

RecordingProxy::~RecordingProxy() { (void)Finish(); }

// Blocks until every connected client or its server has ended the session, so clients must be
// closed first. The destructor calls it again, which the joinable check, the cleared list and the
// -1 descriptor allow.
ImapRecording RecordingProxy::Finish() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& t : sessions_) t.join();
  sessions_.clear();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
  std::lock_guard lock(mu_);
  return std::move(recording_);
}

void RecordingProxy::Serve(int client_fd) {
  int up = Connect(upstream_port_);
  Reader from_client(client_fd), from_server(up);
  std::string greeting;
  if (from_server.Line(greeting) && SendAll(client_fd, greeting)) {
    {
      std::lock_guard lock(mu_);
      recording_.greeting = greeting;
    }
    std::string command;
    while (from_client.Line(command)) {
      if (LiteralAtEnd(command) >= 0) Die("a command with a literal cannot be recorded");
      size_t space = command.find(' ');
      if (space == std::string::npos || !SendAll(up, command)) break;
      const std::string tag = command.substr(0, space + 1);
      RecordedAnswer answer;
      std::string line;
      bool done = false;
      while (!done && from_server.Line(line)) {
        if (line.starts_with(tag)) {
          // Keeps the space before the status: for tag "T7 ", the line "T7 OK done" is stored as "
          // OK done", ready to follow whatever tag the replay is sent.
          answer.status = line.substr(tag.size() - 1);
          done = true;
          break;
        }
        answer.untagged += line;
        long literal = LiteralAtEnd(line);
        // Literal bytes are taken by count, since message text inside could otherwise be read as a
        // tagged line.
        if (literal >= 0 && !from_server.Bytes(static_cast<size_t>(literal), answer.untagged)) break;
      }
      if (!done) break;
      if (!SendAll(client_fd, answer.untagged) || !SendAll(client_fd, tag.substr(0, tag.size() - 1) + answer.status)) {
        break;
      }
      std::lock_guard lock(mu_);
      // A command sent again replaces its earlier answer. The key still holds the closing CRLF, as
      // does the replay's lookup.
      recording_.answers[command.substr(space + 1)] = std::move(answer);
    }
  }
  ::close(up);
  ::close(client_fd);
}

ReplayPeer::ReplayPeer(ImapRecording recording) : recording_(std::move(recording)) {
  listen_fd_ = Listen(&port_);
  acceptor_ = Acceptor(listen_fd_, stopping_, sessions_, [this](int fd) { Serve(fd); });
}

ReplayPeer::~ReplayPeer() {
  stopping_ = true;
  acceptor_.join();
  for (auto& t : sessions_) t.join();
  ::close(listen_fd_);
}

// Sessions read the recording without a lock because nothing changes it after construction.
void ReplayPeer::Serve(int fd) {
  Reader in(fd);
  std::string command;
  if (SendAll(fd, recording_.greeting)) {
    while (in.Line(command)) {
      size_t space = command.find(' ');
      if (space == std::string::npos) break;
      std::string_view tag(command.data(), space);
      auto it = recording_.answers.find(command.substr(space + 1));
      std::string reply;
      if (it == recording_.answers.end()) {
        // An unknown command is refused, but the session goes on.
        reply.append(tag).append(" BAD not in the recording\r\n");
      } else {
        reply.append(tag).append(it->second.status);
        if (!SendAll(fd, it->second.untagged)) break;
      }
      if (!SendAll(fd, reply)) break;
      if (command.substr(space + 1).starts_with("LOGOUT")) break;
    }
  }
  ::close(fd);
}

}  // namespace corvane::bench
