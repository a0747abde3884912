// An engine over a real store and vault in a temporary data directory, with
// its log captured, for the engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "security/vault.h"
#include "services/sync/engine.h"
#include "store/mail_store.h"
#include "support/temp_dir.h"

namespace corvane::services {

// The engine's internal operations that tests drive directly.
class SyncEngineTestAccess {
 public:
  explicit SyncEngineTestAccess(SyncEngine& engine) : e_(engine) {}
  Result<IMAPConnectionPtr> connectIMAP(const Context& ctx, const models::MailAccount& account) {
    return e_.connectIMAP(ctx, account);
  }
  std::shared_ptr<CountingGate> getMicrosoftGate(const std::string& account_id) {
    return e_.getMicrosoftGate(account_id);
  }
  std::shared_ptr<std::mutex> getOAuthLock(const std::string& account_id) { return e_.getOAuthLock(account_id); }
  // The push connections of an account: a test that takes every place
  // holds the background pushes before they connect.
  std::shared_ptr<CountingGate> PushPlaces(const std::string& account_id) { return e_.PushPlaces(account_id); }
  Status checkUIDValidity(const std::string& folder_id, uint32_t value) {
    return e_.checkUIDValidity(folder_id, value);
  }
  void RegisterIdleConn(const std::string& account_id, std::shared_ptr<protocols::imap::IMAPClient> conn) {
    e_.RegisterIdleConn(account_id, std::move(conn));
  }
  bool TakePreempted(const std::string& account_id) { return e_.TakePreempted(account_id); }
  RulePushes ApplyRulesToChunk(std::vector<models::MailMessage>& chunk, const std::vector<models::MailRule>& rules,
                               const std::vector<models::MailFolder>& folders) {
    return e_.ApplyRulesToChunk(chunk, rules, folders);
  }
  void StartRulePushes(RulePushes pushes) { e_.StartRulePushes(std::move(pushes)); }
  Result<int> SyncInboxFast(const Context& ctx, const models::MailAccount& account) {
    return e_.SyncInboxFast(ctx, account);
  }
  std::vector<std::string> IdleWatcherAccounts() { return e_.IdleWatcherAccounts(); }
  // Background tasks (pushes, watchers) still running.
  size_t RunningTasks() { return e_.tasks_.Running(); }

 private:
  SyncEngine& e_;
};

}  // namespace corvane::services

namespace corvane::services::testing {

// Lines the engine logged, readable while it runs.
class CapturedLog {
 public:
  void Add(const std::string& line) {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard lock(mu_);
      lines_.push_back(line);
      hook = hook_;
    }
    if (hook) hook(line);
  }
  // Runs on the engine's task for every line, after it was recorded.
  void SetHook(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(mu_);
    hook_ = std::move(hook);
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // Whether some line holds text.
  bool Has(const std::string& text) {
    std::lock_guard lock(mu_);
    for (const auto& l : lines_) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string All() {
    std::lock_guard lock(mu_);
    std::string out;
    for (const auto& l : lines_) out += l + "\n";
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
  std::function<void(const std::string&)> hook_;
};

class EngineHarness {
 public:
  explicit EngineHarness(EngineOptions options = {}, Notifier notifier = nullptr) {
    auto s = store::MailStore::Open(dir_);
    EXPECT_TRUE(s) << (s ? "" : s.error().Text());
    store = std::move(*s);
    auto v = security::NewVault(dir_);
    EXPECT_TRUE(v) << (v ? "" : v.error().Text());
    vault = std::move(*v);
    options.log = [log = log](const std::string& line) { log->Add(line); };
    auto e = NewSyncEngine(store, vault, std::move(notifier), std::move(options));
    EXPECT_TRUE(e);
    engine = std::move(*e);
  }
  ~EngineHarness() {
    if (engine) engine->Close();
    if (store) (void)store->Close();
  }

  const std::string& dir() const { return dir_; }
  SyncEngineTestAccess Internal() { return SyncEngineTestAccess(*engine); }

  std::shared_ptr<store::MailStore> store;
  std::shared_ptr<security::Vault> vault;
  std::shared_ptr<SyncEngine> engine;
  std::shared_ptr<CapturedLog> log = std::make_shared<CapturedLog>();

 private:
  corvane::testing::TempDir tmp_;
  std::string dir_ = (tmp_ / "data").string();
};

inline models::MailAccount PlainAccount(const std::string& id, const std::string& user, int port) {
  models::MailAccount a;
  a.ID = id;
  a.DisplayName = id;
  a.EmailAddress = user;
  a.ProviderID = "custom";
  a.IMAPHost = "127.0.0.1";
  a.IMAPPort = port;
  a.IMAPSecurity = models::security_mode::kPlain;
  a.AuthMethod = models::auth_method::kPassword;
  a.IsEnabled = true;
  return a;
}

// Polls until done() holds or the time runs out (for server-side effects of
// background pushes, which report to nobody).
template <typename F>
bool Eventually(F done, std::chrono::milliseconds within = std::chrono::milliseconds(15000)) {
  auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace corvane::services::testing
