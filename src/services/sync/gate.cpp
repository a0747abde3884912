#include "services/sync/gate.h"

#include <atomic>
#include <vector>

namespace corvane::services {

// The taken place. Whoever frees it first (the hold, a hand-off callback,
// or the destructor of the last copy) wins; the others find it freed.
struct GateHold::Token {
  std::shared_ptr<CountingGate> gate;
  std::atomic<bool> freed{false};
  void Free() {
    if (!freed.exchange(true)) gate->Free();
  }
  ~Token() { Free(); }
};

GateHold& GateHold::operator=(GateHold&& other) noexcept {
  if (this != &other) {
    Release();
    token_ = std::move(other.token_);
  }
  return *this;
}

void GateHold::Release() {
  if (auto token = std::move(token_)) token->Free();
}

std::function<void()> GateHold::HandOff() {
  std::shared_ptr<Token> token = std::move(token_);
  if (!token) return [] {};
  return [token] { token->Free(); };
}

std::shared_ptr<CountingGate> CountingGate::New(int places) {
  return std::shared_ptr<CountingGate>(new CountingGate(places < 1 ? 1 : places));
}

Result<GateHold> CountingGate::Acquire(const Context& ctx) {
  for (;;) {
    if (auto err = ctx.Err()) return Fail(*err);
    auto wake = Context::WithCancel(ctx);
    uint64_t id = 0;
    {
      std::lock_guard lock(mu_);
      if (free_ > 0) {
        --free_;
        wake.cancel();
        auto token = std::make_shared<GateHold::Token>();
        token->gate = shared_from_this();
        return GateHold(std::move(token));
      }
      id = ++next_waiter_;
      waiters_.emplace(id, wake.cancel);
    }
    // Ends on a release (our wake-up cancelled) or when ctx ends.
    wake.ctx.Wait();
    {
      std::lock_guard lock(mu_);
      waiters_.erase(id);
    }
    wake.cancel();
  }
}

Status CountingGate::WaitFree(const Context& ctx) {
  auto hold = Acquire(ctx);
  if (!hold) return std::unexpected(hold.error());
  hold->Release();
  return Ok();
}

int CountingGate::FreePlaces() {
  std::lock_guard lock(mu_);
  return free_;
}

void CountingGate::Free() {
  std::vector<std::function<void()>> wake;
  {
    std::lock_guard lock(mu_);
    ++free_;
    // Every waiter tries again; those that lose the race wait anew. Waiters
    // are few (the operations of one account), so this costs nothing.
    for (auto& [id, fn] : waiters_) wake.push_back(fn);
    waiters_.clear();
  }
  for (auto& fn : wake) fn();
}

}  // namespace corvane::services
