/*
 * Cuts the bytes of a Conn into lines through one buffer. Unread bytes lie between start_ and
 * end_; Fill reads from the connection only when that range is empty. ReadLine alternates Fill and
 * Consume, so one line may span several reads.
 */
#include "protocols/net/buffered_reader.h"

#include <algorithm>
#include <cstring>

#include "protocols/net/errors.h"

namespace corvane::protocols::net {

// A zero-sized buffer would make Read return 0 and ReadLine loop without end.
BufferedReader::BufferedReader(Conn& conn, size_t buffer_bytes) : conn_(&conn), buf_(std::max<size_t>(buffer_bytes, 16)) {}

Result<std::string_view> BufferedReader::Fill(const Context& ctx) {
  if (start_ == end_) {
    start_ = end_ = 0;
    auto got = conn_->Read(ctx, buf_.data(), buf_.size());
    if (!got) return std::unexpected(got.error());
    end_ = *got;
  }
  return std::string_view(buf_.data() + start_, end_ - start_);
}

void BufferedReader::Consume(size_t n) { start_ += std::min(n, end_ - start_); }

Result<std::string> BufferedReader::ReadLine(const Context& ctx, size_t max_bytes) {
  std::string line;
  for (;;) {
    auto avail = Fill(ctx);
    if (!avail) return std::unexpected(avail.error());
    const char* nl = static_cast<const char*>(std::memchr(avail->data(), '\n', avail->size()));
    size_t take = nl != nullptr ? static_cast<size_t>(nl - avail->data()) : avail->size();
    // Compares with the room left, written so that the subtraction cannot wrap: with max_bytes 10
    // and 8 held, a piece of 3 fails. CRs count, the LF does not.
    if (take > max_bytes - std::min(max_bytes, line.size())) {
      Consume(take);
      return Fail(ErrLineTooLong());
    }
    line.append(avail->data(), take);
    Consume(take);
    if (nl != nullptr) {
      Consume(1);
      while (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
  }
}

}  // namespace corvane::protocols::net
