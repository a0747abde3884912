/*
 * Turns a host and port into a list of stream addresses. An IP literal goes straight to Lookup; a
 * name is looked up on a detached thread, which stores its result in a shared Pending and signals
 * an eventfd. Resolve polls that descriptor together with the context's until a result,
 * cancellation or the deadline comes first.
 */
#include "protocols/net/resolve.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "protocols/net/errors.h"
#include "protocols/net/host_port.h"

namespace corvane::protocols::net {
namespace {

Result<AddrInfoList> Lookup(const std::string& host, int port, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_ADDRCONFIG;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
  if (rc != 0) {
    return Fail("lookup " + host + ": " + (rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc)));
  }
  return AddrInfoList(res);
}

// What the lookup thread hands back; shared so an abandoned thread can
// still finish writing into it.
struct Pending {
  std::mutex mu;
  bool done = false;
  std::optional<Result<AddrInfoList>> result;
  int efd = -1;
  ~Pending() {
    if (efd >= 0) ::close(efd);
  }
};

}  // namespace

Result<AddrInfoList> Resolve(const Context& ctx, const std::string& host_in, int port,
                             std::chrono::steady_clock::time_point deadline) {
  std::string host(StripBrackets(host_in));
  if (host.empty()) return Fail("lookup: empty host name");
  if (port <= 0 || port > 65535) return Fail("lookup " + host + ": invalid port " + std::to_string(port));
  // AI_NUMERICHOST rules out any DNS query, so this call needs no thread.
  if (IsIPLiteral(host)) return Lookup(host, port, AI_NUMERICHOST);

  auto pending = std::make_shared<Pending>();
  pending->efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (pending->efd < 0) return Fail(std::string("lookup: eventfd: ") + std::strerror(errno));
  std::thread([pending, host, port] {
    // Looked up before locking, as Resolve takes the same mutex on each pass and would otherwise
    // be stuck for the whole lookup.
    auto r = Lookup(host, port, 0);
    std::lock_guard lock(pending->mu);
    pending->result.emplace(std::move(r));
    pending->done = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(pending->efd, &one, sizeof one);
  }).detach();

  for (;;) {
    {
      std::lock_guard lock(pending->mu);
      // Checked before ctx and the deadline, so a result that is already there wins over both.
      if (pending->done) return std::move(*pending->result);
    }
    if (auto err = ctx.Err()) return Fail(*err, "lookup " + host);
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Fail(ErrTimeout(), "lookup " + host);
    // Rounded up, so 0.3 ms left waits 1 ms rather than spinning with 0.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd fds[2] = {{pending->efd, POLLIN, 0}, {ctx.Fd(), POLLIN, 0}};
    ::poll(fds, ctx.Fd() >= 0 ? 2 : 1, static_cast<int>(std::min<int64_t>(ms, 60000)));
  }
}

}  // namespace corvane::protocols::net
