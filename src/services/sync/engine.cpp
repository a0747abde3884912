// The engine object: construction, shut-down, its tables under mu_, events
// and the log.
#include "services/sync/engine.h"

#include <cstdio>
#include <exception>

#include "protocols/oauth/token_refresh.h"

namespace corvane::services {

const Error& ErrEngineClosed() {
  // A function-local static is built once, on the first call and thread-safely, so callers may
  // keep the returned reference.
  static const Error err("同步引擎已关闭");
  return err;
}

Result<std::shared_ptr<SyncEngine>> NewSyncEngine(std::shared_ptr<store::MailStore> store,
                                                  std::shared_ptr<security::Vault> vault, Notifier notifier,
                                                  EngineOptions options) {
  if (!store) return Fail("sync engine: no mail store");
  if (!vault) return Fail("sync engine: no vault");
  // The constructor is private, which rules out std::make_shared. Ownership by a shared_ptr is
  // required: TryMarkSyncing calls shared_from_this.
  return std::shared_ptr<SyncEngine>(
      new SyncEngine(std::move(store), std::move(vault), std::move(notifier), std::move(options)));
}

SyncEngine::SyncEngine(std::shared_ptr<store::MailStore> store, std::shared_ptr<security::Vault> vault,
                       Notifier notifier, EngineOptions options)
    : store_(std::move(store)),
      vault_(std::move(vault)),
      onNotify_(std::move(notifier)),
      options_(std::move(options)),
      live_(std::make_shared<LiveConnections>()) {
  // The defaults are filled in here once, so Now and LogLine can call their functions without
  // testing for an empty one.
  if (!options_.now) options_.now = [] { return Time::Now(); };
  if (!options_.refresh_oauth) {
    options_.refresh_oauth = [](const Context& ctx, const models::OAuthTokenBundle& old) {
      return protocols::oauth::RefreshOAuthToken(ctx, old);
    };
  }
  if (!options_.log) {
    options_.log = [](const std::string& line) { std::fprintf(stderr, "corvane sync: %s\n", line.c_str()); };
  }
  // A setting of 0 or -3 becomes 1, so PushPlaces never builds a gate without a place.
  if (options_.push_connections_per_account < 1) options_.push_connections_per_account = 1;
}

SyncEngine::~SyncEngine() { Close(); }

void SyncEngine::Close() {
  // The exchange lets exactly one caller run the shutdown below, and from then on Spawn refuses
  // new tasks. The destructor also comes through here, so after an explicit Close it only joins.
  if (closed_.exchange(true)) {
    // A second Close still waits for what the first left running.
    tasks_.StopAndJoin(options_.stop_bound);
    return;
  }
  // The watchers are tasks of the group: the join below waits for them.
  (void)TakeIdleWatchers(std::nullopt);
  // Connections are closed before the join so that tasks blocked on a server come back instead of
  // using up the stop bound.
  live_->CloseAll();
  if (!tasks_.StopAndJoin(options_.stop_bound)) {
    LogLine("close: " + std::to_string(tasks_.Running()) + " background task(s) still running after " +
            std::to_string(options_.stop_bound.count()) + " ms; they end on their own");
  }
}

bool SyncEngine::Spawn(std::function<void(const Context&)> task) {
  if (closed_.load()) return false;
  return tasks_.Spawn(std::move(task));
}

bool SyncEngine::WaitForBackgroundWork(std::chrono::milliseconds bound) { return tasks_.WaitIdle(bound); }

Time SyncEngine::Now() const { return options_.now(); }

void SyncEngine::LogLine(const std::string& line) {
  try {
    options_.log(line);
  } catch (...) {
    // The log must never end the work that reports to it.
  }
}

void SyncEngine::emit(const std::string& event, const EventPayload& payload) {
  // The notifier runs in the caller's task. Call this without mu_ held: a notifier that calls back
  // into the engine would block on that non-recursive mutex.
  if (!onNotify_) return;
  try {
    onNotify_(event, payload);
  } catch (const std::exception& e) {
    LogLine("notifier failed on " + event + ": " + e.what());
  } catch (...) {
    LogLine("notifier failed on " + event);
  }
}

std::shared_ptr<CountingGate> SyncEngine::getMicrosoftGate(const std::string& account_id) {
  std::lock_guard lock(mu_);
  // The first lookup inserts a null entry that is filled under the same lock, so concurrent
  // callers for one account share one gate.
  auto& gate = msGates_[account_id];
  if (!gate) gate = CountingGate::New(1);
  return gate;
}

std::shared_ptr<CountingGate> SyncEngine::PushPlaces(const std::string& account_id) {
  std::lock_guard lock(mu_);
  auto& gate = pushPlaces_[account_id];
  if (!gate) gate = CountingGate::New(options_.push_connections_per_account);
  return gate;
}

std::shared_ptr<std::mutex> SyncEngine::getOAuthLock(const std::string& account_id) {
  // mu_ covers only the lookup. The caller locks the returned mutex afterwards, so a slow token
  // refresh in one account does not hold up the tables.
  std::lock_guard lock(mu_);
  auto& m = oauthMu_[account_id];
  if (!m) m = std::make_shared<std::mutex>();
  return m;
}

Result<GateHold> SyncEngine::acquireMicrosoftGate(const Context& ctx, const std::string& account_id) {
  return getMicrosoftGate(account_id)->Acquire(ctx);
}

Status SyncEngine::waitMicrosoftGateFree(const Context& ctx, const std::string& account_id) {
  return getMicrosoftGate(account_id)->WaitFree(ctx);
}

void SyncEngine::preemptMicrosoftIdle(const Context& ctx, const std::string& account_id) {
  std::shared_ptr<protocols::imap::IMAPClient> idle;
  {
    std::lock_guard lock(mu_);
    auto it = activeIdleConns_.find(account_id);
    if (it != activeIdleConns_.end()) {
      // Taking the entry out under the lock lets one caller alone close this connection, after mu_
      // is released. A second caller finds nothing and returns without the pause.
      idle = std::move(it->second);
      activeIdleConns_.erase(it);
      // Set in the same locked step as the removal, and only when a connection was registered.
      preemptedIdle_[account_id] = true;
    }
  }
  if (!idle) return;
  (void)idle->ForceClose();
  // Give the server a moment to drop the old session before the next one
  // signs in; Outlook refuses a second session that comes too quickly.
  (void)detail::sleepWithContext(ctx, std::chrono::milliseconds(350));
}

void SyncEngine::RegisterIdleConn(const std::string& account_id, std::shared_ptr<protocols::imap::IMAPClient> conn) {
  std::lock_guard lock(mu_);
  activeIdleConns_[account_id] = std::move(conn);
}

void SyncEngine::UnregisterIdleConn(const std::string& account_id, const protocols::imap::IMAPClient* conn) {
  std::lock_guard lock(mu_);
  auto it = activeIdleConns_.find(account_id);
  // If A was registered and then replaced by B, a late call for A must leave B's entry in place.
  if (it != activeIdleConns_.end() && it->second.get() == conn) activeIdleConns_.erase(it);
}

bool SyncEngine::TakePreempted(const std::string& account_id) {
  std::lock_guard lock(mu_);
  auto it = preemptedIdle_.find(account_id);
  if (it == preemptedIdle_.end()) return false;
  bool was = it->second;
  // Reading consumes the mark, so one pre-emption is reported once.
  preemptedIdle_.erase(it);
  return was;
}

std::optional<SyncEngine::SyncingMark> SyncEngine::TryMarkSyncing(const std::string& account_id) {
  std::lock_guard lock(mu_);
  if (!syncing_.insert(account_id).second) return std::nullopt;
  return SyncingMark(shared_from_this(), account_id);
}

SyncEngine::SyncingMark::~SyncingMark() {
  // A moved-from mark has a null engine_. TryMarkSyncing depends on this test: its moved-from
  // temporary is destroyed while mu_ is still held, where locking again would deadlock.
  if (!engine_) return;
  std::lock_guard lock(engine_->mu_);
  engine_->syncing_.erase(account_id_);
}

Status detail::sleepWithContext(const Context& ctx, std::chrono::steady_clock::duration d) {
  // WaitFor answers true when the context ended before d had passed; ErrCanceled stands in if the
  // context carries no error.
  if (ctx.WaitFor(d)) return Fail(ctx.Err().value_or(ErrCanceled()));
  return Ok();
}

}  // namespace corvane::services
