// Cancellation and deadlines for everything that waits or talks to a server.
//
// A Context is a cheap handle to shared state. It ends when it is cancelled,
// when its deadline passes, or when its parent ends; after that Err() names
// why (ErrCanceled or ErrDeadlineExceeded, testable with Error::Is). Children
// never outlive their parent's deadline. Socket code polls Fd() together with
// its socket: the descriptor becomes readable when the context ends.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "common/error.h"

namespace corvane {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that never ends. Default-constructed contexts are background too.
  Context();
  static Context Background() { return Context(); }

  // A child that ends when cancel() is called or the parent ends. Call cancel
  // when the work is done to release the child.
  struct WithCancelResult;
  static WithCancelResult WithCancel(const Context& parent);
  static WithCancelResult WithTimeout(const Context& parent, Clock::duration timeout);
  static WithCancelResult WithDeadline(const Context& parent, Clock::time_point deadline);

  // Whether the context has ended (cancelled, parent ended, or deadline passed).
  bool Done() const;
  // Why it ended; an empty optional while it is live.
  std::optional<Error> Err() const;
  // Err() as a Status, for early returns.
  Status Check() const;
  std::optional<Clock::time_point> Deadline() const;
  // Time left before the deadline (nullopt without one; never negative).
  std::optional<Clock::duration> Remaining() const;

  // Blocks until the context ends.
  void Wait() const;
  // Blocks until the context ends or the timeout passes; true when it ended.
  bool WaitFor(Clock::duration timeout) const;

  // A descriptor that polls readable once the context has ended, or -1 for a
  // context that can never end. Owned by the context: never close or read it.
  int Fd() const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;  // null for the background context
};

struct Context::WithCancelResult {
  Context ctx;
  std::function<void()> cancel;
};

}  // namespace corvane
