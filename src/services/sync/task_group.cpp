#include "services/sync/task_group.h"

#include <system_error>
#include <vector>

namespace corvane::services {
namespace {

// The group whose task the current thread runs, if any.
thread_local const void* t_group_state = nullptr;

}  // namespace

TaskGroup::TaskGroup() : state_(std::make_shared<State>()) {
  auto made = Context::WithCancel(Context::Background());
  ctx_ = made.ctx;
  cancel_ = made.cancel;
}

TaskGroup::~TaskGroup() {
  bool stopped;
  {
    std::lock_guard lock(state_->mu);
    stopped = state_->stopping;
  }
  // After the owner's own stop, what still runs was already given its
  // bound and left to finish on its own.
  if (!stopped) StopAndJoin(std::chrono::seconds(10));
}

bool TaskGroup::onOwnThread() const { return t_group_state == state_.get(); }

size_t TaskGroup::Running() const {
  std::lock_guard lock(state_->mu);
  return state_->running;
}

bool TaskGroup::Spawn(std::function<void(const Context&)> task) {
  reap();
  std::lock_guard lock(state_->mu);
  if (state_->stopping || !task) return false;
  uint64_t id = ++state_->next_id;
  std::shared_ptr<State> st = state_;
  Context ctx = ctx_;
  try {
    // Created under the lock: the task's last step takes the lock, so its
    // thread is in the table before the task can count as finished.
    std::thread t([st, ctx, id, task = std::move(task)]() mutable {
      t_group_state = st.get();
      try {
        task(ctx);
      } catch (...) {
        // A task's failure ends that task only.
      }
      // Dropping the captures may drop the last reference to the group's
      // owner, whose destruction then stops the group from this thread.
      task = nullptr;
      {
        std::lock_guard done(st->mu);
        --st->running;
        st->finished.insert(id);
      }
      st->cv.notify_all();
      t_group_state = nullptr;
    });
    ++state_->running;
    state_->threads.emplace(id, std::move(t));
  } catch (const std::system_error&) {
    return false;  // no thread could be made
  }
  return true;
}

void TaskGroup::reap() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(state_->mu);
    for (uint64_t id : state_->finished) {
      auto it = state_->threads.find(id);
      if (it == state_->threads.end()) continue;
      done.push_back(std::move(it->second));
      state_->threads.erase(it);
    }
    state_->finished.clear();
  }
  for (auto& t : done) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();  // it has returned; only its exit is left
    }
  }
}

bool TaskGroup::WaitIdle(Duration bound) {
  size_t self = onOwnThread() ? 1 : 0;
  bool idle;
  {
    std::unique_lock lock(state_->mu);
    idle = state_->cv.wait_for(lock, bound, [&] { return state_->running <= self; });
  }
  reap();
  return idle;
}

bool TaskGroup::StopAndJoin(Duration bound) {
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
  }
  if (cancel_) cancel_();
  size_t self = onOwnThread() ? 1 : 0;
  std::map<uint64_t, std::thread> threads;
  std::set<uint64_t> finished;
  bool all;
  {
    std::unique_lock lock(state_->mu);
    all = state_->cv.wait_for(lock, bound, [&] { return state_->running <= self; });
    threads = std::move(state_->threads);
    state_->threads.clear();
    finished = std::move(state_->finished);
    state_->finished.clear();
  }
  for (auto& [id, t] : threads) {
    if (finished.contains(id) && t.get_id() != std::this_thread::get_id()) {
      t.join();
    } else {
      // Still running past the bound (or the calling task itself): it holds
      // the shared state it needs and ends on its own.
      t.detach();
    }
  }
  return all;
}

}  // namespace corvane::services
