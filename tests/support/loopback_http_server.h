// A cpp-httplib server on 127.0.0.1 and a free port, run on its own thread for
// the length of one test, for tests that play an HTTP peer. Given test
// certificates it speaks HTTPS (the certificate names localhost and
// 127.0.0.1).
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "support/test_certs.h"

namespace corvane::testing {

class LoopbackHttpServer {
 public:
  LoopbackHttpServer() : server_(std::make_unique<httplib::Server>()) { Bind(); }
  explicit LoopbackHttpServer(const TestCerts& certs)
      : server_(std::make_unique<httplib::SSLServer>(certs.cert_pem.c_str(), certs.key_pem.c_str())), tls_(true) {
    Bind();
  }
  ~LoopbackHttpServer() {
    Release();
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Register handlers on server() first, then start.
  httplib::Server& server() { return *server_; }
  void Start() {
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // httplib 0.11 has no wait_until_ready(); stop() needs a running server.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  int port() const { return port_; }
  std::string URL(const std::string& path) const { return URLAt("127.0.0.1", path); }
  // The same server named by another host (one that resolves to 127.0.0.1).
  std::string URLAt(const std::string& host, const std::string& path) const {
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_) + path;
  }

  // For handlers that must not answer yet: marks the request as arrived, then
  // blocks until Release() (or a generous bound, so a failing test still ends).
  void Hold() {
    std::unique_lock lock(mu_);
    arrived_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
  }
  // Waits until a handler is in Hold(); false after the timeout.
  bool WaitArrived(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [this] { return arrived_; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  void Bind() { port_ = server_->bind_to_any_port("127.0.0.1"); }

  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = -1;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool arrived_ = false;
  bool released_ = false;
};

}  // namespace corvane::testing
