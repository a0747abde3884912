// A per-step socket deadline that is cleared on every way out of the step.
#pragma once

#include "protocols/net/conn.h"

namespace corvane::protocols::imap {

class DeadlineScope {
 public:
  DeadlineScope(net::Conn& conn, net::Conn::Clock::duration d) : conn_(conn) { conn_.SetTimeout(d); }
  ~DeadlineScope() { conn_.ClearDeadline(); }
  DeadlineScope(const DeadlineScope&) = delete;
  DeadlineScope& operator=(const DeadlineScope&) = delete;

 private:
  net::Conn& conn_;
};

}  // namespace corvane::protocols::imap
