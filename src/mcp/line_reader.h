// Splits the server's standard input into request lines.
//
// Lines end at a line feed; one carriage return right before it is dropped;
// a last line without a line feed still counts. A line together with its
// line feed must fit max_line_bytes: the buffer starts at
// initial_buffer_bytes and doubles on demand up to that cap, so ordinary
// requests use little memory while a long message body to send still fits.
// The first line that does not fit ends the input; nothing after it is read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::mcp {

struct LineLimits {
  size_t initial_buffer_bytes = 64 * 1024;
  size_t max_line_bytes = 10 * 1024 * 1024;  // line feed included
};

class LineReader {
 public:
  // Like read(2): bytes read, 0 at the end of input, -1 with errno on error.
  using Source = std::function<ssize_t(char* buf, size_t len)>;

  explicit LineReader(Source source, LineLimits limits = {});
  // A reader of a file descriptor (retrying reads cut short by a signal).
  static LineReader FromFd(int fd, LineLimits limits = {});

  // The next line, valid until the next call; nullopt at the end of input,
  // after a read error and at a line that does not fit (then for good).
  std::optional<std::string_view> Next();

 private:
  Source source_;
  LineLimits limits_;
  std::string buf_;
  size_t start_ = 0;    // first byte not yet handed out
  size_t end_ = 0;      // end of the bytes read
  size_t scanned_ = 0;  // bytes from start_ known to hold no line feed
  bool eof_ = false;
  bool done_ = false;
};

}  // namespace corvane::mcp
