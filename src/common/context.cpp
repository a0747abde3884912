#include "common/context.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <vector>

namespace corvane {

// The descriptor is a timerfd: it is armed for the deadline (if any) and
// re-armed to fire at once on cancellation, so it stays readable after the
// context ends (nobody reads it).
struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Clock::time_point> deadline;
  bool cancelled = false;
  std::optional<Error> cancel_err;
  int fd = -1;
  std::vector<std::weak_ptr<State>> children;
  // Held strongly: a context that is still in use keeps its ancestors
  // alive, so cancelling any of them reaches it even after every other
  // handle to the contexts in between is gone.
  std::shared_ptr<State> parent;

  ~State() {
    if (fd >= 0) ::close(fd);
  }

  // Locked.
  bool EndedLocked() const { return cancelled || (deadline && Clock::now() >= *deadline); }

  void ArmLocked() {
    if (fd < 0) return;
    itimerspec spec{};
    if (cancelled) {
      spec.it_value.tv_nsec = 1;
      timerfd_settime(fd, 0, &spec, nullptr);
    } else if (deadline) {
      // steady_clock is CLOCK_MONOTONIC on Linux.
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline->time_since_epoch()).count();
      if (ns <= 0) ns = 1;
      spec.it_value.tv_sec = ns / 1000000000;
      spec.it_value.tv_nsec = ns % 1000000000;
      if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
      timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr);
    }
  }

  void Cancel(const Error& err) {
    std::vector<std::shared_ptr<State>> kids;
    {
      std::lock_guard lock(mu);
      if (cancelled) return;
      cancelled = true;
      // A context whose deadline has passed has already ended with that
      // error; a later cancel must not change why it ended.
      cancel_err = deadline && Clock::now() >= *deadline ? ErrDeadlineExceeded() : err;
      ArmLocked();
      for (auto& w : children) {
        if (auto c = w.lock()) kids.push_back(std::move(c));
      }
      children.clear();
    }
    cv.notify_all();
    for (auto& c : kids) c->Cancel(err);
  }
};

Context::Context() = default;

Context::WithCancelResult Context::WithCancel(const Context& parent) {
  return WithDeadline(parent, Clock::time_point::max());
}

Context::WithCancelResult Context::WithTimeout(const Context& parent, Clock::duration timeout) {
  auto now = Clock::now();
  auto deadline = timeout >= Clock::time_point::max() - now ? Clock::time_point::max() : now + timeout;
  return WithDeadline(parent, deadline);
}

Context::WithCancelResult Context::WithDeadline(const Context& parent, Clock::time_point deadline) {
  auto st = std::make_shared<State>();
  if (deadline != Clock::time_point::max()) st->deadline = deadline;
  if (parent.state_) {
    auto& p = *parent.state_;
    std::unique_lock lock(p.mu);
    if (p.deadline && (!st->deadline || *p.deadline < *st->deadline)) st->deadline = p.deadline;
    if (p.cancelled) {
      st->cancelled = true;
      st->cancel_err = p.cancel_err;
    } else {
      std::erase_if(p.children, [](const std::weak_ptr<State>& w) { return w.expired(); });
      p.children.push_back(st);
      st->parent = parent.state_;
    }
  }
  std::weak_ptr<State> weak = st;
  auto cancel = [weak] {
    if (auto s = weak.lock()) {
      s->Cancel(ErrCanceled());
      if (const auto& p = s->parent) {
        std::lock_guard lock(p->mu);
        std::erase_if(p->children, [&](const std::weak_ptr<State>& w) { return w.expired() || w.lock() == s; });
      }
    }
  };
  return {Context(std::move(st)), std::move(cancel)};
}

bool Context::Done() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mu);
  return state_->EndedLocked();
}

std::optional<Error> Context::Err() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mu);
  if (state_->cancelled) return state_->cancel_err;
  if (state_->deadline && Clock::now() >= *state_->deadline) return ErrDeadlineExceeded();
  return std::nullopt;
}

Status Context::Check() const {
  if (auto err = Err()) return std::unexpected(*err);
  return {};
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

std::optional<Context::Clock::duration> Context::Remaining() const {
  auto d = Deadline();
  if (!d) return std::nullopt;
  auto left = *d - Clock::now();
  return left < Clock::duration::zero() ? Clock::duration::zero() : left;
}

void Context::Wait() const {
  if (!state_) {
    // A background context never ends; waiting on it is a caller bug, but
    // blocking forever is what was asked.
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    cv.wait(lock, [] { return false; });
    return;
  }
  std::unique_lock lock(state_->mu);
  while (!state_->EndedLocked()) {
    if (state_->deadline) {
      state_->cv.wait_until(lock, *state_->deadline);
    } else {
      state_->cv.wait(lock);
    }
  }
}

bool Context::WaitFor(Clock::duration timeout) const {
  auto until = Clock::now() + timeout;
  if (!state_) {
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    cv.wait_until(lock, until, [] { return false; });
    return false;
  }
  std::unique_lock lock(state_->mu);
  while (!state_->EndedLocked()) {
    auto wake = until;
    if (state_->deadline && *state_->deadline < wake) wake = *state_->deadline;
    if (Clock::now() >= until) return false;
    state_->cv.wait_until(lock, wake);
  }
  return true;
}

int Context::Fd() const {
  if (!state_) return -1;
  std::lock_guard lock(state_->mu);
  if (state_->fd < 0) {
    state_->fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    state_->ArmLocked();
  }
  return state_->fd;
}

}  // namespace corvane
