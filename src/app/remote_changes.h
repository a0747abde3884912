// RemoteChanges: the server side of archive, delete, move and undo.
//
// Local first, server after: App changes the store at once and hands the
// matching server change here. Archive, delete and move wait (5 s by
// default) so that an undo can still cancel them; only the newest change
// waits, and scheduling another sends the waiting one on at once. Every
// change is a list of jobs, one per account; the jobs of one account run on
// that account's own serial queue, in the order they were queued, so an
// undo's restore can never overtake the move it undoes, and two accounts
// never wait for each other.
//
// Generations. Each scheduled change gets a generation (never 0), and the
// count also grows with every cancel and flush. Cancel names the generation
// it means: a waiting change of any other generation stays waiting. A
// change leaves the waiting place and joins its queues in one step under
// the object's lock, so a change is either cancelled or queued, never both
// and never neither.
//
// Tasks. The timer and the queue runners are tasks of the owner (Spawner);
// a runner lives while its queue has jobs. When the owner's tasks are being
// stopped a waiting change is queued at once instead of being lost, and
// jobs that find no task to run on run in the caller. Thread-safe. The lock
// is held only around this object's own state and the spawn calls, never
// while a job runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/context.h"
#include "models/records.h"

namespace corvane::app {

// One account's part of a server change.
struct RemoteJob {
  std::string account_id;
  std::function<void()> run;
};
using RemoteChange = std::vector<RemoteJob>;

// One job per account among messages (in the order the accounts first
// appear), each running push with that account's messages in their order.
RemoteChange PerAccount(const std::vector<models::MailMessage>& messages,
                        std::function<void(const std::vector<models::MailMessage>&)> push);

class RemoteChanges {
 public:
  // Starts a task of the owner; false when the owner's tasks are stopping.
  using Spawner = std::function<bool(std::function<void(const Context&)>)>;

  RemoteChanges(Spawner spawn, std::chrono::milliseconds delay);
  // Spawns nothing more; runners already started finish their queues.
  ~RemoteChanges();
  RemoteChanges(const RemoteChanges&) = delete;
  RemoteChanges& operator=(const RemoteChanges&) = delete;

  // Makes change the waiting one; the one that waited is queued at once.
  // Answers the new change's generation.
  uint64_t Schedule(RemoteChange change);
  // Queues change without waiting.
  void QueueNow(RemoteChange change);
  // Drops the waiting change when it has this generation; true then (it
  // never reached a queue). False when that change is queued or done
  // already, or generation is 0.
  bool Cancel(uint64_t generation);
  // Queues the waiting change at once, then waits up to bound until every
  // queue is empty and idle. True when everything queued has run.
  bool Flush(std::chrono::milliseconds bound);

  // Whether a change is waiting (for tests).
  bool Waiting() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvane::app
