/*
 * Reads bytes into one growing buffer and hands out views of the lines in it. Next searches the
 * pending bytes for a line feed and, finding none, moves them to the front, grows a full buffer
 * and reads more. The views point into that buffer, which is why a later call can overwrite them.
 */
#include "mcp/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane::mcp {
namespace {

std::string_view DropCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

LineReader::LineReader(Source source, LineLimits limits) : source_(std::move(source)), limits_(limits) {
  buf_.resize(std::min(std::max<size_t>(limits_.initial_buffer_bytes, 1), limits_.max_line_bytes));
}

LineReader LineReader::FromFd(int fd, LineLimits limits) {
  return LineReader(
      [fd](char* buf, size_t len) -> ssize_t {
        while (true) {
          ssize_t n = ::read(fd, buf, len);
          if (n >= 0 || errno != EINTR) return n;
        }
      },
      limits);
}

std::optional<std::string_view> LineReader::Next() {
  while (!done_) {
    const char* base = buf_.data();
    // Bytes searched in earlier rounds are skipped, so a long line arriving in many reads is not
    // rescanned.
    const void* lf = std::memchr(base + start_ + scanned_, '\n', end_ - start_ - scanned_);
    if (lf != nullptr) {
      const size_t pos = static_cast<size_t>(static_cast<const char*>(lf) - base);
      const size_t with_lf = pos - start_ + 1;
      if (with_lf > limits_.max_line_bytes) break;
      std::string_view line(base + start_, pos - start_);
      start_ = pos + 1;
      scanned_ = 0;
      return DropCR(line);
    }
    scanned_ = end_ - start_;
    if (eof_) {
      if (start_ == end_) break;
      std::string_view last(base + start_, end_ - start_);
      start_ = end_;
      done_ = true;
      return DropCR(last);
    }
    // The pending bytes plus a line feed still to come must fit the cap.
    if (end_ - start_ >= limits_.max_line_bytes) break;
    if (start_ > 0) {
      std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    // Pending bytes are below the cap here, so a full buffer can still grow (64 KiB doubles to 8
    // MiB, then stops at 10 MiB). A zero-length read would look like the end of input.
    if (end_ == buf_.size()) buf_.resize(std::min(buf_.size() * 2, limits_.max_line_bytes));
    const ssize_t n = source_(buf_.data() + end_, buf_.size() - end_);
    if (n < 0) break;  // a read error ends the input; a partial line is not handled
    if (n == 0) eof_ = true;
    end_ += static_cast<size_t>(n);
  }
  done_ = true;
  return std::nullopt;
}

}  // namespace corvane::mcp
