/*
 * Accepts loopback connections on one thread and runs a relay thread for each one the callback
 * takes. The accepting thread sleeps in poll on the listening socket and an eventfd, and the
 * destructor writes to the latter to wake it. Teardown order matters: once the acceptor is joined
 * no relay can be added, and descriptors are closed only after the relays using them have ended.
 */
#include "support/loopback_acceptor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "support/loopback.h"

namespace corvane::testing {

LoopbackAcceptor::LoopbackAcceptor(OnAccept on_accept) : on_accept_(std::move(on_accept)) {
  listen_fd_ = ListenLoopback(&port_);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  acceptor_ = std::thread([this] { Accept(); });
}

LoopbackAcceptor::~LoopbackAcceptor() {
  uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
  acceptor_.join();
  {
    std::lock_guard lock(mu_);
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : relays_) t.join();
  for (int fd : fds_) ::close(fd);
  ::close(listen_fd_);
  ::close(stop_fd_);
}

void LoopbackAcceptor::Keep(int fd) {
  std::lock_guard lock(mu_);
  fds_.push_back(fd);
}

void LoopbackAcceptor::Accept() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    // A negative result, such as a signal's interruption, just polls again.
    if (::poll(p, 2, -1) < 0) continue;
    if (p[1].revents != 0) return;
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::function<void()> relay = on_accept_(client);
    if (!relay) {
      ::close(client);
      continue;
    }
    std::lock_guard lock(mu_);
    fds_.push_back(client);
    relays_.emplace_back(std::move(relay));
  }
}

}  // namespace corvane::testing
