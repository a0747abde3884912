// The back-off of an IDLE watcher between failed attempts: the first wait,
// then each wait twice the one before up to the ceiling (10, 20, 40, 80,
// 160, 300, 300 s ... with the default timings); after an IDLE cycle that
// ended without an error it starts again from the first wait.
#pragma once

#include <algorithm>
#include <chrono>

namespace corvane::services {

class IdleBackoff {
 public:
  using Duration = std::chrono::milliseconds;

  IdleBackoff(Duration first, Duration max) : first_(first), max_(std::max(first, max)), current_(first) {}

  Duration current() const { return current_; }
  // The wait to make now; the one after it is doubled (at most the ceiling).
  Duration TakeWait() {
    Duration wait = current_;
    if (current_ < max_) current_ = std::min(current_ * 2, max_);
    return wait;
  }
  // At least floor from now on (Outlook's "not connected" refusal).
  void AtLeast(Duration floor) { current_ = std::max(current_, floor); }
  void Reset() { current_ = first_; }

 private:
  Duration first_;
  Duration max_;
  Duration current_;
};

}  // namespace corvane::services
