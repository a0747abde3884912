// A gate with a fixed number of places: the one-connection gate of a
// Microsoft account (one place) and the push connections of an account
// (four places).
//
// Taking a place waits until one is free or the caller's context ends; the
// wait is woken by a release, never by polling. A taken place is a
// GateHold: it frees the place exactly once, whether the hold is dropped,
// released by hand, or handed on as a callback (to a connection's close)
// that runs once or never runs before the callback itself is destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "common/context.h"
#include "common/error.h"

namespace corvane::services {

class CountingGate;

class GateHold {
 public:
  GateHold() = default;  // holds nothing
  ~GateHold() { Release(); }
  GateHold(GateHold&& other) noexcept = default;
  GateHold& operator=(GateHold&& other) noexcept;
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;

  bool Held() const { return token_ != nullptr; }
  // Frees the place now; later calls do nothing.
  void Release();
  // Gives the place to the returned callback, which frees it when it runs
  // (the first time only) or, should it never run, when it is destroyed.
  // The hold is empty afterwards.
  std::function<void()> HandOff();

 private:
  friend class CountingGate;
  struct Token;
  explicit GateHold(std::shared_ptr<Token> token) : token_(std::move(token)) {}
  std::shared_ptr<Token> token_;
};

class CountingGate : public std::enable_shared_from_this<CountingGate> {
 public:
  static std::shared_ptr<CountingGate> New(int places);

  // A place, or the context's error when it ends first. A context that has
  // already ended gets its error even when a place is free: work whose
  // caller gave up must not start.
  Result<GateHold> Acquire(const Context& ctx);
  // Waits until a place is free and frees it again at once.
  Status WaitFree(const Context& ctx);

  int FreePlaces();

 private:
  friend class GateHold;
  explicit CountingGate(int places) : free_(places) {}
  void Free();

  std::mutex mu_;
  int free_;
  uint64_t next_waiter_ = 0;
  // The wake-up of each waiting caller: cancelling its private child
  // context ends its wait.
  std::map<uint64_t, std::function<void()>> waiters_;
};

}  // namespace corvane::services
