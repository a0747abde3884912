// The App object: the open data directory, the engine's event relay, the
// auto-sync timer and App's task group.
#include "app/app.h"

#include <poll.h>

#include <cstdio>
#include <utility>

#include "security/data_dir.h"
#include "services/sync/events.h"

namespace corvane::app {
namespace {

// The limit of each synchronisation the auto-sync timer starts.
constexpr std::chrono::seconds kAutoSyncLimit{120};

void LogToStandardError(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// The value of key when it is an integer, else 0; when it is text, else "".
int64_t IntMember(const services::EventPayload& payload, const std::string& key) {
  auto it = payload.find(key);
  if (it == payload.end()) return 0;
  const int64_t* v = std::get_if<int64_t>(&it->second);
  return v ? *v : 0;
}
std::string TextMember(const services::EventPayload& payload, const std::string& key) {
  auto it = payload.find(key);
  if (it == payload.end()) return "";
  const std::string* v = std::get_if<std::string>(&it->second);
  return v ? *v : "";
}

}  // namespace

const Error& ErrStoreNotOpen() {
  static const Error err("存储尚未初始化");
  return err;
}

std::shared_ptr<App> App::Create(AppOptions options) { return std::shared_ptr<App>(new App(std::move(options))); }

App::App(AppOptions options) : options_(std::move(options)), ports_(WithStandIns(options_.ports)) {}

App::~App() {
  // Normally Shutdown ran already; a test or a failed start may drop the
  // object without it. Stop the tasks first: they may still use the engine.
  (void)tasks_.StopAndJoin(options_.timings.task_stop_bound);
  closeDetached(detach());
}

// ---- The open data directory ----

App::Attached App::current() {
  std::lock_guard lock(mu_);
  return Attached{dataDir_, store_, vault_, engine_};
}

std::shared_ptr<store::MailStore> App::currentStore() {
  std::lock_guard lock(mu_);
  return store_;
}

std::shared_ptr<services::SyncEngine> App::currentEngine() {
  std::lock_guard lock(mu_);
  return engine_;
}

bool App::HasStore() { return currentStore() != nullptr; }

App::Detached App::detach() {
  // Server changes still waiting go out through the engine they were made
  // with, before it closes.
  flushPendingRemoteMutation();
  std::lock_guard lock(mu_);
  // A snapshot belongs to the database it was read from: written into the
  // next one it would bring back mail that never lived there.
  undoStack_.Clear();
  return Detached{std::exchange(store_, nullptr), std::exchange(engine_, nullptr)};
}

void App::closeDetached(Detached detached) {
  if (detached.engine) {
    stopWatchers(*detached.engine);
    detached.engine->Close();
  }
  if (detached.store) (void)detached.store->Close();
}

Status App::openDataDir(const std::string& dir) {
  // The auto-sync task keeps the engine it was started with: it ends before
  // that engine closes, and the caller restarts it over the new one.
  stopAutoSyncTimer();
  closeDetached(detach());

  auto opened = store::MailStore::Open(dir);
  if (!opened) return Fail(opened.error());
  std::shared_ptr<store::MailStore> store = std::move(*opened);

  auto vault_made = security::NewVault(dir);
  if (!vault_made) {
    (void)store->Close();
    return Fail(vault_made.error());
  }
  std::shared_ptr<security::Vault> vault = std::move(*vault_made);

  (void)store->EnsureBuiltInTemplates();

  // The engine holds its notifier for its whole life; a weak reference keeps
  // App and engine from owning each other.
  std::weak_ptr<App> weak = weak_from_this();
  services::Notifier relay = [weak](const std::string& event, const services::EventPayload& payload) {
    if (auto self = weak.lock()) self->RelayEngineEvent(event, payload);
  };
  auto engine_made = services::NewSyncEngine(store, vault, std::move(relay), options_.engine);
  if (!engine_made) {
    (void)store->Close();
    return Fail(engine_made.error());
  }

  std::lock_guard lock(mu_);
  dataDir_ = dir;
  store_ = std::move(store);
  vault_ = std::move(vault);
  engine_ = std::move(*engine_made);
  return Ok();
}

// ---- Engine events ----

void App::refreshTrayUnread() {
  if (auto store = currentStore()) ports_.tray->UpdateUnread(store->TotalInboxUnread());
}

void App::RelayEngineEvent(const std::string& event, const services::EventPayload& payload) {
  if (event == services::kEventSynced) {
    refreshTrayUnread();
  } else if (event == services::kEventNewArrivals) {
    refreshTrayUnread();
    const int64_t count = IntMember(payload, "count");
    bool hidden;
    {
      std::lock_guard lock(mu_);
      hidden = windowHidden_;
    }
    // The shell answers from the state it tracks: asking never waits for
    // the window's thread, which may itself be busy delivering events.
    const bool minimised = shell() != nullptr && ports_.window->IsMinimised();
    if (count > 0 && (hidden || minimised)) {
      ports_.tray->ShowNewMail(count, TextMember(payload, "accountName"), TextMember(payload, "accountEmail"),
                               TextMember(payload, "latestSubject"));
    }
  }
  emit(event, services::EventPayloadJSON(payload));
}

// ---- Shell, page and tasks ----

const ShellContext* App::shell() const { return started_.load(std::memory_order_acquire) ? &shell_ : nullptr; }

void App::emit(std::string_view event, std::string payload_json) {
  if (shell() == nullptr) return;
  ports_.events->Emit(event, std::move(payload_json));
}

bool App::spawn(std::function<void(const Context&)> task) { return tasks_.Spawn(std::move(task)); }

bool App::waitOrEnd(const Context& task_ctx, std::chrono::milliseconds d) const {
  const ShellContext* sh = shell();
  if (task_ctx.Done() || (sh && sh->ctx.Done())) return true;
  pollfd fds[2];
  nfds_t n = 0;
  for (const Context* c : {&task_ctx, sh ? &sh->ctx : nullptr}) {
    if (c != nullptr && c->Fd() >= 0) fds[n++] = pollfd{c->Fd(), POLLIN, 0};
  }
  const auto deadline = std::chrono::steady_clock::now() + d;
  for (;;) {
    // Rounded up: a wait never ends before its time.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    int ready = ::poll(fds, n, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready == 0) return false;
    // EINTR: go on waiting for what is left.
  }
}

// ---- The auto-sync timer ----

void App::stopAutoSyncTimer() {
  std::function<void()> stop;
  {
    std::lock_guard lock(mu_);
    stop = std::exchange(syncStop_, nullptr);
  }
  if (stop) stop();
}

bool App::AutoSyncRunning() { return autoSyncTasks_.load() > 0; }

void App::restartAutoSyncTimer() {
  stopAutoSyncTimer();
  Attached now = current();
  if (!now.store || !now.engine) return;
  const int minutes = now.store->LoadPreferences().AutoSyncInterval;
  if (minutes <= 0) return;  // auto-sync off
  const auto period = options_.timings.auto_sync_minute * minutes;

  auto stop = Context::WithCancel(tasks_.context());
  std::function<void()> other;
  {
    std::lock_guard lock(mu_);
    other = std::exchange(syncStop_, stop.cancel);
  }
  if (other) other();  // a timer another caller started meanwhile

  auto self = shared_from_this();
  auto engine = now.engine;
  Context stop_ctx = stop.ctx;
  ++autoSyncTasks_;
  bool started = spawn([self, engine, stop_ctx, period](const Context&) {
    self->runAutoSync(stop_ctx, *engine, period);
    --self->autoSyncTasks_;
  });
  if (!started) {
    --autoSyncTasks_;
    stop.cancel();
  }
}

void App::runAutoSync(const Context& stop, services::SyncEngine& engine, std::chrono::milliseconds period) {
  // Ticks fall on a fixed grid from the restart on. A tick that falls due
  // while a synchronisation runs is kept and starts the next one as soon as
  // that one ends; any further ticks missed meanwhile are dropped.
  auto next = std::chrono::steady_clock::now() + period;
  bool kept = false;
  for (;;) {
    if (!kept) {
      auto left = next - std::chrono::steady_clock::now();
      if (left > left.zero() && stop.WaitFor(left)) return;
      if (stop.Done()) return;
      next += period;
    }
    auto limited = Context::WithTimeout(stop, kAutoSyncLimit);
    (void)syncAll(engine, limited.ctx);  // the engine reports its own errors as events
    limited.cancel();
    if (stop.Done()) return;
    const auto end = std::chrono::steady_clock::now();
    kept = next <= end;
    while (next <= end) next += period;
  }
}

void App::syncAllInBackground(const Context& ctx, std::chrono::seconds limit) {
  auto engine = currentEngine();
  if (!engine) return;
  auto limited = Context::WithTimeout(ctx, limit);
  (void)syncAll(*engine, limited.ctx);
  limited.cancel();
}

// ---- Preferences as the page sees them ----

models::AppPreferences App::preferencesForPage(models::AppPreferences stored) {
  // The stored PIN verifier never crosses to the page; the page only tests
  // whether the field is empty to know whether a PIN is set.
  if (!stored.PrivacyPINHash.empty()) stored.PrivacyPINHash = kPINSetPlaceholder;
  stored.AutoStart = ports_.autostart->Get();
  return stored;
}

void App::log(const std::string& line) const {
  if (options_.log) options_.log(line);
  else LogToStandardError(line);
}

}  // namespace corvane::app
