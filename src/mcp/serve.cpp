#include "mcp/serve.h"

#include <sys/uio.h>

#include <cerrno>

namespace corvane::mcp {
namespace {

// Writes the reply and its line feed in one call where the pipe allows,
// finishing any part that a short write left over.
void WriteReply(int fd, const std::string& reply) {
  static const char kLF = '\n';
  iovec parts[2] = {{const_cast<char*>(reply.data()), reply.size()}, {const_cast<char*>(&kLF), 1}};
  int first = 0;
  while (first < 2) {
    ssize_t n = ::writev(fd, parts + first, 2 - first);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a reader that went away: the loop goes on
    }
    size_t left = static_cast<size_t>(n);
    while (first < 2 && left >= parts[first].iov_len) left -= parts[first++].iov_len;
    if (first < 2) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
}

}  // namespace

void Serve(MCPHandler& handler, int in_fd, int out_fd, LineLimits limits) {
  LineReader lines = LineReader::FromFd(in_fd, limits);
  const Context background = Context::Background();
  while (std::optional<std::string_view> line = lines.Next()) {
    if (std::optional<std::string> reply = handler.HandleLine(background, *line)) WriteReply(out_fd, *reply);
  }
}

}  // namespace corvane::mcp
