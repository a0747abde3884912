// Name resolution with a deadline and cancellation.
#pragma once

#include <netdb.h>

#include <chrono>
#include <memory>
#include <string>

#include "common/context.h"
#include "common/error.h"

namespace corvane::protocols::net {

struct AddrInfoDeleter {
  void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// The stream-socket addresses of host (a name or an IP literal, brackets
// allowed) and port. getaddrinfo cannot be interrupted, so a name lookup
// runs on its own thread and is abandoned (left to finish alone) when ctx
// ends or the deadline passes.
Result<AddrInfoList> Resolve(const Context& ctx, const std::string& host, int port,
                             std::chrono::steady_clock::time_point deadline);

}  // namespace corvane::protocols::net
