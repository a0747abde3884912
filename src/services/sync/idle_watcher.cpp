// IDLE watchers: one task per enabled, non-demo account that keeps a
// connection waiting in IDLE on the inbox (RFC 2177) and runs the quick
// inbox synchronisation whenever the server reports new or removed mail.
//
// A watcher runs under a cancellable child of the engine's task-group
// context, with no deadline; its connection is registered with that context,
// so cancelling it force-closes the connection and ends every wait at once.
// Connection failures are never reported: the watcher backs off and tries
// again for as long as it runs.
//
// A Microsoft account allows one working connection: its watcher connects
// without the gate, registers its IDLE connection so that the next gate
// holder can force-close it (pre-emption), waits for the gate to be free
// before it connects again, and closes its own connection before it
// synchronises.
#include <condition_variable>

#include "services/sync/auth_errors.h"
#include "services/sync/engine.h"
#include "services/sync/idle_backoff.h"
#include "services/sync/microsoft.h"

namespace corvane::services {
namespace {

// The token of the watcher whose task runs on this thread (0: none), so
// that a watcher never waits for its own end.
thread_local uint64_t t_watcher_token = 0;

}  // namespace

// Set once the watcher's task has returned.
struct SyncEngine::WatcherExit {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;

  void Signal() {
    std::lock_guard lock(mu);
    done = true;
    cv.notify_all();
  }
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu);
    return cv.wait_until(lock, deadline, [this] { return done; });
  }
};

void SyncEngine::StartIdleWatchers() {
  auto accounts = store_->FetchAccounts();
  if (!accounts) {
    LogLine("start IDLE watchers: " + accounts.error().Text());
    return;
  }
  std::lock_guard lock(mu_);
  for (const auto& account : *accounts) {
    if (!account.IsEnabled || account.IsDemo || idleStops_.contains(account.ID)) continue;
    auto made = Context::WithCancel(tasks_.context());
    IdleWatcherEntry entry{++nextWatcherToken_, made.cancel, std::make_shared<WatcherExit>()};
    bool started = tasks_.Spawn([self = shared_from_this(), ctx = made.ctx, account, token = entry.token,
                                 exit = entry.exit](const Context&) mutable {
      // Signalled however the loop ends, a throw included, and only after
      // this task let go of the engine.
      struct Signal {
        std::shared_ptr<WatcherExit> exit;
        ~Signal() { exit->Signal(); }
      } signal{exit};
      auto engine = std::move(self);
      t_watcher_token = token;
      engine->idleLoop(ctx, account, token);
      t_watcher_token = 0;
    });
    if (!started) {
      made.cancel();
      return;  // the engine is closing
    }
    idleStops_.emplace(account.ID, std::move(entry));
  }
}

std::vector<SyncEngine::IdleWatcherEntry> SyncEngine::TakeIdleWatchers(const std::optional<std::string>& account_id) {
  std::vector<IdleWatcherEntry> taken;
  std::vector<std::shared_ptr<protocols::imap::IMAPClient>> conns;
  {
    std::lock_guard lock(mu_);
    if (account_id) {
      if (auto it = idleStops_.find(*account_id); it != idleStops_.end()) {
        taken.push_back(std::move(it->second));
        idleStops_.erase(it);
      }
      if (auto it = activeIdleConns_.find(*account_id); it != activeIdleConns_.end()) {
        conns.push_back(std::move(it->second));
        activeIdleConns_.erase(it);
      }
    } else {
      for (auto& [id, entry] : idleStops_) taken.push_back(std::move(entry));
      idleStops_.clear();
      for (auto& [id, conn] : activeIdleConns_) conns.push_back(std::move(conn));
      activeIdleConns_.clear();
    }
  }
  // Cancelling also force-closes each watcher's connection (it is
  // registered with the watcher's context); the registered IDLE
  // connections of Microsoft accounts are closed here at once as well.
  for (auto& entry : taken) {
    if (entry.cancel) entry.cancel();
  }
  for (auto& conn : conns) (void)conn->ForceClose();
  return taken;
}

void SyncEngine::JoinIdleWatchers(const std::vector<IdleWatcherEntry>& entries, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  size_t left = 0;
  for (const auto& entry : entries) {
    if (entry.token == t_watcher_token || !entry.exit) continue;
    if (!entry.exit->WaitUntil(deadline)) ++left;
  }
  if (left > 0) {
    LogLine(std::to_string(left) + " IDLE watcher(s) still running after " + std::to_string(bound.count()) +
            " ms; they end on their own");
  }
}

void SyncEngine::StopIdleWatcher(const std::string& account_id) {
  JoinIdleWatchers(TakeIdleWatchers(account_id), options_.stop_bound);
}

void SyncEngine::StopIdleWatchers() { JoinIdleWatchers(TakeIdleWatchers(std::nullopt), options_.stop_bound); }

std::vector<std::string> SyncEngine::IdleWatcherAccounts() {
  std::lock_guard lock(mu_);
  std::vector<std::string> ids;
  for (const auto& [id, entry] : idleStops_) ids.push_back(id);
  return ids;
}

void SyncEngine::ForgetIdleWatcher(const std::string& account_id, uint64_t token) {
  std::function<void()> cancel;
  {
    std::lock_guard lock(mu_);
    auto it = idleStops_.find(account_id);
    // Only its own entry: a newer watcher of the account stays.
    if (it == idleStops_.end() || it->second.token != token) return;
    cancel = std::move(it->second.cancel);
    idleStops_.erase(it);
  }
  if (cancel) cancel();
}

void SyncEngine::idleLoop(const Context& ctx, const models::MailAccount& account, uint64_t token) {
  const IdleTimings& timings = options_.idle;
  const bool microsoft = IsMicrosoftIMAPAccount(account);
  IdleBackoff backoff(timings.backoff_first, timings.backoff_max);
  // Each answers false when the context ended during the wait.
  auto backoff_wait = [&] { return detail::sleepWithContext(ctx, backoff.TakeWait()).has_value(); };
  // After a pre-emption: until the gate is free, then a little longer.
  auto after_preemption = [&] {
    return waitMicrosoftGateFree(ctx, account.ID).has_value() &&
           detail::sleepWithContext(ctx, timings.after_preemption).has_value();
  };

  while (!ctx.Done()) {
    if (microsoft && !waitMicrosoftGateFree(ctx, account.ID)) return;
    auto dialled = connectIMAPInternal(ctx, true, account);
    if (!dialled) {
      if (detail::isOutlookNotConnectedError(dialled.error())) backoff.AtLeast(timings.backoff_not_connected);
      if (!backoff_wait()) return;
      continue;
    }
    IMAPConnectionPtr conn = std::move(*dialled);
    const auto client = conn->shared();
    if (microsoft) RegisterIdleConn(account.ID, client);
    auto drop = [&] {
      if (!conn) return;
      if (microsoft) UnregisterIdleConn(account.ID, client.get());
      (void)conn->Close();
      conn.reset();
    };

    // "INBOX" is the inbox's name on every server (RFC 3501 section 5.1).
    if (!conn->client().Examine("INBOX")) {
      drop();
      if (TakePreempted(account.ID)) {
        (void)waitMicrosoftGateFree(ctx, account.ID);
        if (!detail::sleepWithContext(ctx, timings.after_preemption)) return;
      } else if (!backoff_wait()) {
        return;
      }
      continue;
    }

    bool refused = false;
    while (!ctx.Done()) {
      auto changed = conn->client().WaitIdle(ctx, timings.idle_wait);
      if (!changed) {
        refused = changed.error().Is(protocols::imap::ErrIdleNotSupported());
        break;
      }
      if (*changed && microsoft) {
        // The quick synchronisation needs the account's one connection.
        drop();
        (void)detail::sleepWithContext(ctx, timings.before_quick_sync);
        (void)SyncInboxFast(ctx, account);
        backoff.Reset();
        break;
      }
      // Others synchronise on a second connection while this one stays.
      if (*changed) (void)SyncInboxFast(ctx, account);
      backoff.Reset();
    }
    drop();
    if (refused) {
      LogLine("IDLE watcher of " + account.ID + " stops: the server refuses IDLE");
      ForgetIdleWatcher(account.ID, token);
      return;
    }
    if (ctx.Done()) return;
    if (TakePreempted(account.ID)) {
      if (!after_preemption()) return;
    } else if (!backoff_wait()) {
      return;
    }
  }
}

}  // namespace corvane::services
