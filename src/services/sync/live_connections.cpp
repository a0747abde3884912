/*
 * Keeps the engine's open IMAP clients in one table and ends a client when the context it was
 * opened under ends. Handles add themselves on construction and leave on close, while one watcher
 * thread sleeps in poll on an eventfd and on the contexts' descriptors. Adding, removing and
 * shutting down write to the eventfd so that the watcher looks at the table again. The table and
 * the closed flag share one mutex, which is released before clients are closed.
 */
#include "services/sync/live_connections.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace corvane::services {

LiveConnections::LiveConnections() {
  // Made before the thread starts, which polls it from its first round. Non-blocking, so reading
  // it with nothing pending returns at once.
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  watcher_ = std::thread([this] { watch(); });
}

LiveConnections::~LiveConnections() {
  CloseAll();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void LiveConnections::wake() {
  uint64_t one = 1;
  if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
}

uint64_t LiveConnections::Add(const Context& ctx, std::shared_ptr<protocols::imap::IMAPClient> client) {
  {
    std::lock_guard lock(mu_);
    if (!closed_) {
      uint64_t id = ++next_id_;
      entries_.emplace(id, Entry{ctx, std::move(client)});
      // The running poll knows only the contexts listed before it began, so without this the new
      // one would go unwatched until another wake.
      wake();
      return id;
    }
  }
  (void)client->ForceClose();
  return 0;
}

void LiveConnections::Remove(uint64_t id) {
  if (id == 0) return;
  std::lock_guard lock(mu_);
  if (entries_.erase(id) > 0) wake();
}

size_t LiveConnections::Count() {
  std::lock_guard lock(mu_);
  return entries_.size();
}

void LiveConnections::CloseAll() {
  std::map<uint64_t, Entry> all;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    all = std::move(entries_);
    entries_.clear();
    wake();
  }
  for (auto& [id, e] : all) (void)e.client->ForceClose();
  // A thread cannot join itself, so a call made on the watcher thread skips the join.
  if (watcher_.joinable() && watcher_.get_id() != std::this_thread::get_id()) watcher_.join();
}

void LiveConnections::watch() {
  for (;;) {
    // The contexts are copied for the poll: a context owns its descriptor,
    // which must stay open while it is polled even if its entry goes.
    std::vector<Context> watched;
    std::vector<pollfd> fds;
    {
      std::lock_guard lock(mu_);
      if (closed_) return;
      fds.push_back({wake_fd_, POLLIN, 0});
      for (const auto& [id, e] : entries_) {
        int fd = e.ctx.Fd();  // -1: a context that never ends
        if (fd < 0) continue;
        watched.push_back(e.ctx);
        fds.push_back({fd, POLLIN, 0});
      }
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) {
      uint64_t n;
      (void)!::read(wake_fd_, &n, sizeof n);
    }
    std::vector<std::shared_ptr<protocols::imap::IMAPClient>> ended;
    {
      std::lock_guard lock(mu_);
      for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.ctx.Done()) {
          ended.push_back(std::move(it->second.client));
          it = entries_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& c : ended) (void)c->ForceClose();
  }
}

IMAPConnection::IMAPConnection(std::shared_ptr<protocols::imap::IMAPClient> client,
                               std::shared_ptr<LiveConnections> live, const Context& ctx)
    : client_(std::move(client)), live_(std::move(live)) {
  if (live_) id_ = live_->Add(ctx, client_);
}

IMAPConnection::~IMAPConnection() { (void)Close(); }

void IMAPConnection::unregister() {
  if (live_) live_->Remove(id_);
  id_ = 0;
}

Status IMAPConnection::Close() {
  if (closed_) return Ok();
  closed_ = true;
  unregister();
  return client_->Close();
}

void IMAPConnection::ForceClose() {
  // Set here so that the destructor's Close returns early instead of attempting a LOGOUT on an
  // ended connection.
  closed_ = true;
  unregister();
  (void)client_->ForceClose();
}

}  // namespace corvane::services
