// An IMAP peer on loopback that answers from a recording of a real server.
//
// RecordingProxy sits between a client and the real server: it passes every
// command and its whole answer through and keeps both (command text without
// its tag, answer with the tagged line's tag cut out). ReplayPeer then serves
// the same conversation from memory: its greeting, and for every command it
// was recorded with, the same answer under the new tag. With the server's
// own work gone, a client's speed against it shows the client's limit.
//
// Only what a header-fetch benchmark needs: one command at a time, no
// literals in commands, no IDLE. Everything runs on 127.0.0.1 with ports
// picked by the kernel.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::bench {

struct RecordedAnswer {
  std::string untagged;  // every line (and literal) before the tagged one
  std::string status;    // the tagged line after its tag: " OK ...\r\n"
};

struct ImapRecording {
  std::string greeting;
  std::map<std::string, RecordedAnswer> answers;  // by command text without tag
};

class RecordingProxy {
 public:
  explicit RecordingProxy(int upstream_port);
  ~RecordingProxy();
  int port() const { return port_; }
  // Waits for the clients that connected to disconnect, then hands over the
  // recording; the proxy takes no more connections.
  ImapRecording Finish();

 private:
  void Serve(int client_fd);

  int upstream_port_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> sessions_;
  std::mutex mu_;
  ImapRecording recording_;
  std::atomic<bool> stopping_{false};
};

class ReplayPeer {
 public:
  explicit ReplayPeer(ImapRecording recording);
  ~ReplayPeer();
  int port() const { return port_; }

 private:
  void Serve(int client_fd);

  const ImapRecording recording_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> sessions_;
  std::atomic<bool> stopping_{false};
};

}  // namespace corvane::bench
