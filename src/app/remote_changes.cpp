#include "app/remote_changes.h"

#include <poll.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace corvane::app {

struct RemoteChanges::State {
  std::mutex mu;
  std::condition_variable idle;  // a queue ran empty
  // Guarded by mu.
  Spawner spawn;  // cleared when the owner goes
  const std::chrono::milliseconds delay;
  uint64_t generation = 0;
  struct Pending {
    uint64_t generation;
    RemoteChange change;
    std::function<void()> stop_timer;
  };
  std::optional<Pending> waiting;
  std::map<std::string, std::deque<std::function<void()>>> queues;
  std::set<std::string> draining;  // accounts whose queue a runner works through

  State(Spawner s, std::chrono::milliseconds d) : spawn(std::move(s)), delay(d) {}
};

namespace {

using State = RemoteChanges::State;
using Lock = std::unique_lock<std::mutex>;

// Runs account's queue until it is empty.
void Drain(const std::shared_ptr<State>& st, const std::string& account) {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(st->mu);
      auto& q = st->queues[account];
      if (q.empty()) {
        st->queues.erase(account);
        st->draining.erase(account);
        st->idle.notify_all();
        return;
      }
      job = std::move(q.front());
      q.pop_front();
    }
    // A job that throws must not leave the queue marked as drained forever.
    try {
      job();
    } catch (...) {
    }
  }
}

// Appends the change's jobs to their queues and starts a runner for every
// queue that has none. Called with lock held; answers the accounts whose
// runner could not be spawned, which the caller drains itself once the
// lock is released.
std::vector<std::string> Enqueue(const std::shared_ptr<State>& st, RemoteChange change) {
  std::vector<std::string> inline_runs;
  for (auto& job : change) {
    if (!job.run) continue;
    st->queues[job.account_id].push_back(std::move(job.run));
    if (st->draining.contains(job.account_id)) continue;
    st->draining.insert(job.account_id);
    // Spawned under the lock, so that the owner cannot go (which clears
    // spawn) between the look at spawn and the call.
    bool started = st->spawn && st->spawn([st, account = job.account_id](const Context&) { Drain(st, account); });
    if (!started) inline_runs.push_back(job.account_id);
  }
  return inline_runs;
}

void DrainAll(const std::shared_ptr<State>& st, const std::vector<std::string>& accounts) {
  for (const auto& a : accounts) Drain(st, a);
}

// The timer's change, queued unless a cancel, flush or newer schedule took
// it first.
void Fire(const std::shared_ptr<State>& st, uint64_t generation) {
  std::vector<std::string> inline_runs;
  {
    std::lock_guard lock(st->mu);
    if (!st->waiting || st->waiting->generation != generation) return;
    RemoteChange change = std::move(st->waiting->change);
    st->waiting.reset();
    inline_runs = Enqueue(st, std::move(change));
  }
  DrainAll(st, inline_runs);
}

// Waits d, or less when either context ends.
void WaitForEither(const Context& a, const Context& b, std::chrono::milliseconds d) {
  pollfd fds[2];
  nfds_t n = 0;
  for (const Context* c : {&a, &b}) {
    if (c->Fd() >= 0) fds[n++] = pollfd{c->Fd(), POLLIN, 0};
  }
  const auto deadline = std::chrono::steady_clock::now() + d;
  while (!a.Done() && !b.Done()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    if (::poll(fds, n, static_cast<int>(left.count()) + 1) > 0) return;
    // 0: the time passed (checked above); -1: EINTR, wait for what is left.
  }
}

}  // namespace

RemoteChange PerAccount(const std::vector<models::MailMessage>& messages,
                        std::function<void(const std::vector<models::MailMessage>&)> push) {
  std::vector<std::string> order;
  std::map<std::string, std::vector<models::MailMessage>> groups;
  for (const auto& m : messages) {
    auto [it, added] = groups.try_emplace(m.AccountID);
    if (added) order.push_back(m.AccountID);
    it->second.push_back(m);
  }
  RemoteChange change;
  for (const auto& account : order) {
    change.push_back(RemoteJob{account, [push, group = std::move(groups[account])] { push(group); }});
  }
  return change;
}

RemoteChanges::RemoteChanges(Spawner spawn, std::chrono::milliseconds delay)
    : state_(std::make_shared<State>(std::move(spawn), delay)) {}

RemoteChanges::~RemoteChanges() {
  std::function<void()> stop;
  {
    std::lock_guard lock(state_->mu);
    state_->spawn = nullptr;
    if (state_->waiting) stop = state_->waiting->stop_timer;
  }
  if (stop) stop();
}

uint64_t RemoteChanges::Schedule(RemoteChange change) {
  std::shared_ptr<State> st = state_;
  auto timer = Context::WithCancel(Context::Background());
  std::function<void()> stop_previous;
  std::vector<std::string> inline_runs;
  uint64_t generation;
  {
    std::lock_guard lock(st->mu);
    if (st->waiting) {
      // The waiting change goes to the server now; only the newest waits.
      stop_previous = st->waiting->stop_timer;
      RemoteChange previous = std::move(st->waiting->change);
      st->waiting.reset();
      inline_runs = Enqueue(st, std::move(previous));
    }
    generation = ++st->generation;
    st->waiting = State::Pending{generation, std::move(change), timer.cancel};
    Context timer_ctx = timer.ctx;
    const auto delay = st->delay;
    bool started = st->spawn && st->spawn([st, generation, timer_ctx, delay](const Context& task_ctx) {
      WaitForEither(task_ctx, timer_ctx, delay);
      // Cancelled or replaced: whoever stopped the timer took the change.
      // Otherwise the time is up, or the owner's tasks are stopping: the
      // change goes out now rather than being lost.
      if (!timer_ctx.Done()) Fire(st, generation);
    });
    if (!started) {
      // No task can wait for it: send it on now.
      RemoteChange now = std::move(st->waiting->change);
      st->waiting.reset();
      auto more = Enqueue(st, std::move(now));
      inline_runs.insert(inline_runs.end(), more.begin(), more.end());
    }
  }
  if (stop_previous) stop_previous();
  DrainAll(st, inline_runs);
  return generation;
}

void RemoteChanges::QueueNow(RemoteChange change) {
  std::vector<std::string> inline_runs;
  {
    std::lock_guard lock(state_->mu);
    inline_runs = Enqueue(state_, std::move(change));
  }
  DrainAll(state_, inline_runs);
}

bool RemoteChanges::Cancel(uint64_t generation) {
  std::function<void()> stop;
  {
    std::lock_guard lock(state_->mu);
    if (generation == 0 || !state_->waiting || state_->waiting->generation != generation) return false;
    stop = state_->waiting->stop_timer;
    state_->waiting.reset();
    ++state_->generation;
  }
  stop();
  return true;
}

bool RemoteChanges::Flush(std::chrono::milliseconds bound) {
  std::shared_ptr<State> st = state_;
  std::function<void()> stop;
  std::vector<std::string> inline_runs;
  {
    std::lock_guard lock(st->mu);
    if (st->waiting) {
      stop = st->waiting->stop_timer;
      RemoteChange change = std::move(st->waiting->change);
      st->waiting.reset();
      inline_runs = Enqueue(st, std::move(change));
    }
    ++st->generation;
  }
  if (stop) stop();
  DrainAll(st, inline_runs);
  Lock lock(st->mu);
  return st->idle.wait_for(lock, bound, [&] { return st->draining.empty(); });
}

bool RemoteChanges::Waiting() const {
  std::lock_guard lock(state_->mu);
  return state_->waiting.has_value();
}

}  // namespace corvane::app
