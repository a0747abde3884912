// A scripted fake server on 127.0.0.1 for conversation tests.
//
// It accepts one connection on a port the kernel picks and plays its script
// in order: send bytes, expect one line byte for byte (without its CR LF),
// expect any line, switch to TLS, wait for the peer to close, or close.
// Given several scripts, it accepts one connection per script, in order,
// playing each on its own connection (closed when its script ends), and
// Finish reports a connection beyond the last script as a failure (so an
// empty list of scripts checks that nobody connected at all).
// Failures (a line that differs, a read timing out) are collected and read
// with Finish(), which waits for the script to end. Every blocking read of
// the server is bounded (5 s) so a broken client cannot hang a test.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_certs.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace corvane::testing {

class ScriptedServer {
 public:
  struct Step {
    enum class Kind { kSend, kExpect, kExpectAny, kStartTLS, kAwaitClose, kClose, kPause };
    Kind kind;
    std::string text;
    std::chrono::milliseconds pause{0};
  };
  static Step Send(std::string bytes) { return {Step::Kind::kSend, std::move(bytes)}; }
  // A line the client must send, without CR LF.
  static Step Expect(std::string line) { return {Step::Kind::kExpect, std::move(line)}; }
  static Step ExpectAny() { return {Step::Kind::kExpectAny, {}}; }
  // Server-side TLS handshake on the open connection.
  static Step StartTLS() { return {Step::Kind::kStartTLS, {}}; }
  // Reads until the client closes (bounded by the read limit).
  static Step AwaitClose() { return {Step::Kind::kAwaitClose, {}}; }
  static Step Close() { return {Step::Kind::kClose, {}}; }
  // Stays silent for d (a stalled server), then goes on.
  static Step Pause(std::chrono::milliseconds d) { return {Step::Kind::kPause, {}, d}; }

  // certs: needed for StartTLS steps and for implicit_tls (handshake right
  // after accepting).
  explicit ScriptedServer(std::vector<Step> script, const TestCerts* certs = nullptr, bool implicit_tls = false);
  // One script per connection.
  static std::unique_ptr<ScriptedServer> Several(std::vector<std::vector<Step>> connections,
                                                 const TestCerts* certs = nullptr, bool implicit_tls = false);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }
  // Waits for the script to end; "" when every step went as written, else
  // the failures, one per line.
  std::string Finish();
  // Every line the client sent so far (all connections).
  std::vector<std::string> Received();
  // When each connection was accepted, in order.
  std::vector<std::chrono::steady_clock::time_point> AcceptTimes();

 private:
  ScriptedServer(std::vector<std::vector<Step>> connections, const TestCerts* certs, bool implicit_tls);
  void Start();
  void Run();
  // Plays one script on the accepted connection fd_; false ends the run.
  bool Play(const std::vector<Step>& script);
  void CloseConnection();
  bool ReadLine(std::string& line);
  bool WriteAll(const std::string& data);
  void Failure(const std::string& text);

  std::vector<std::vector<Step>> scripts_;
  bool several_ = false;
  const TestCerts* certs_;
  bool implicit_tls_;
  int listen_fd_ = -1;
  int fd_ = -1;
  int port_ = 0;
  SSL_CTX* ssl_ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string inbuf_;
  std::mutex mu_;
  std::vector<std::string> failures_;
  std::vector<std::string> received_;
  std::vector<std::chrono::steady_clock::time_point> accepted_;
  std::thread thread_;
  bool finished_ = false;
};

}  // namespace corvane::testing
