// TaskGroup: the engine's background work (pushes, rule pushes, the Sent
// upload, IDLE watchers), each task on a thread of its own, all owned.
//
// Every task runs with the group's context, which ends when the group stops;
// a task waits only through that context (or a child of it), so stopping
// reaches every wait. StopAndJoin waits a bounded time: a task that is still
// inside a blocking call when the bound passes is left to finish on its own
// thread. What it touches stays valid because tasks hold what they use by
// shared ownership (the engine, the store, the vault); a closed store then
// answers its calls with an error.
//
// Thread-safe. A task may itself spawn tasks and may even drop the last
// reference to the group's owner (the group then never joins itself).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "common/context.h"

namespace corvane::services {

class TaskGroup {
 public:
  using Duration = std::chrono::steady_clock::duration;

  TaskGroup();
  // Stops with a bound of 10 s unless the owner stopped the group already.
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Starts task on a new thread with the group's context. Once the group is
  // stopping nothing starts and the answer is false. A task that throws is
  // ended there (the exception goes no further).
  bool Spawn(std::function<void(const Context&)> task);

  // Waits up to bound for every running task to return, without stopping
  // anything; true when none runs any more.
  bool WaitIdle(Duration bound);

  // Refuses new tasks, ends the group's context and waits up to bound for
  // the running tasks to return. True when all returned in time; the
  // threads of the others are detached. Later calls wait again, within
  // their own bound, for what is still running.
  bool StopAndJoin(Duration bound);

  const Context& context() const { return ctx_; }
  size_t Running() const;

 private:
  struct State {
    mutable std::mutex mu;
    std::condition_variable cv;
    bool stopping = false;
    size_t running = 0;
    uint64_t next_id = 0;
    std::map<uint64_t, std::thread> threads;
    std::set<uint64_t> finished;  // returned, thread not yet joined
  };
  // Joins the threads of finished tasks; the caller holds no lock.
  void reap();
  // Whether the calling thread is one of this group's tasks.
  bool onOwnThread() const;

  std::shared_ptr<State> state_;
  Context ctx_;
  std::function<void()> cancel_;
};

}  // namespace corvane::services
