// A read buffer over a Conn for line-based protocols.
//
// Lines are capped: a line that grows past max_bytes without its line feed
// is ErrLineTooLong, so a peer that never sends one costs at most that much
// memory. Fill/Consume let a fed parser take the buffered bytes directly.
// After STARTTLS the owner calls Reset: bytes read before the handshake
// must never be taken as coming from the TLS stream.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "protocols/net/conn.h"

namespace corvane::protocols::net {

class BufferedReader {
 public:
  explicit BufferedReader(Conn& conn, size_t buffer_bytes = 65536);

  // The next line, without its LF and the CRs before it. At most max_bytes
  // are held for one line.
  Result<std::string> ReadLine(const Context& ctx, size_t max_bytes);

  // The buffered bytes, reading once from the connection when there are
  // none; never empty on success.
  Result<std::string_view> Fill(const Context& ctx);
  // Marks the first n buffered bytes as used.
  void Consume(size_t n);
  size_t Buffered() const { return end_ - start_; }
  // Drops everything buffered.
  void Reset() { start_ = end_ = 0; }

 private:
  Conn* conn_;
  std::vector<char> buf_;
  size_t start_ = 0;
  size_t end_ = 0;
};

}  // namespace corvane::protocols::net
