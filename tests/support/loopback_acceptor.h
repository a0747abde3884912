// The accepting half of the test relays: a listening socket on 127.0.0.1,
// one thread that accepts, and one thread per accepted connection.
//
// The destructor stops accepting, shuts down every socket handed to Keep
// (which ends the relays' reads), joins the relays and closes the sockets.
// Declare it as the owner's last member, so that it is built after the
// state its relays use and stopped before that state goes.
#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::testing {

class LoopbackAcceptor {
 public:
  // Called on the accepting thread for each connection; returns what runs on
  // the connection's own thread, or an empty function to close it at once.
  using OnAccept = std::function<std::function<void()>(int client_fd)>;

  explicit LoopbackAcceptor(OnAccept on_accept);
  ~LoopbackAcceptor();
  LoopbackAcceptor(const LoopbackAcceptor&) = delete;
  LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

  int port() const { return port_; }
  // A socket to shut down and close when the acceptor stops.
  void Keep(int fd);

 private:
  void Accept();

  OnAccept on_accept_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::vector<int> fds_;
  std::vector<std::thread> relays_;
  std::thread acceptor_;
};

}  // namespace corvane::testing
