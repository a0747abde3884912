// A TCP relay on 127.0.0.1 that breaks connections on purpose, for tests of
// what a client does when a server goes away in the middle of an answer.
//
// Each accepted connection is relayed to 127.0.0.1:<upstream port> (a real
// server, or a RecordingProxy in front of one) on a thread of its own.
// Armed with CutInFetchLiteral(k), the relay watches what the server sends:
// it passes on k complete literals of FETCH answers, then only the first
// half of the next one, and then closes both sides of that connection, the
// way a dropped network link looks to the client. It can also refuse every
// later connection (accept and close at once), like a server that is down.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_acceptor.h"

namespace corvane::testing {

class CuttingProxy {
 public:
  explicit CuttingProxy(int upstream_port);
  ~CuttingProxy();
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  int port() const { return acceptor_.port(); }

  // Breaks the next FETCH answer that carries more than literals_before
  // literals, in the middle of the literal after them. One cut per call.
  // When refuse_after is set, every connection accepted after the cut is
  // closed at once.
  void CutInFetchLiteral(size_t literals_before, bool refuse_after = false);
  // Whether the armed cut has happened.
  bool HasCut();
  void RefuseNewConnections(bool refuse);

 private:
  void Relay(int client_fd);

  int upstream_port_;
  std::mutex mu_;
  bool armed_ = false;
  size_t literals_before_ = 0;
  bool refuse_after_ = false;
  bool refusing_ = false;
  bool cut_ = false;
  LoopbackAcceptor acceptor_;  // last: stopped before the state above goes
};

}  // namespace corvane::testing
