// What the synchronisation tests share: the engine's events as readable
// lines, folders filled straight into a Dovecot user's Maildir, and the
// fixture of an engine whose notifier records every event.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "services/sync/dovecot_mailbox.h"
#include "services/sync/engine.h"
#include "services/sync/events.h"

namespace corvane::services::testing {

// Every event the engine sent, as "<event> <payload JSON>" lines
// ("mail:synced {"accountId":"acc","newCount":50}"), with waits on them.
class EventLog {
 public:
  Notifier notifier() {
    return [this](const std::string& event, const EventPayload& payload) { Add(event, payload); };
  }
  void Add(const std::string& event, const EventPayload& payload) {
    std::function<void(const std::string&)> hook;
    std::string line = event + " " + EventPayloadJSON(payload);
    {
      std::lock_guard lock(mu_);
      lines_.push_back(line);
      hook = hook_;
      cv_.notify_all();
    }
    if (hook) hook(line);
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // The lines so far, and forgets them.
  std::vector<std::string> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(lines_, {});
  }
  // Waits until some line contains text; false when the time runs out.
  bool WaitFor(const std::string& text, std::chrono::milliseconds within = std::chrono::seconds(15)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, within, [&] {
      for (const auto& l : lines_) {
        if (l.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }
  // Runs on the engine's task for every line, after it was recorded.
  void SetHook(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(mu_);
    hook_ = std::move(hook);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::function<void(const std::string&)> hook_;
};

inline std::string StatusLine(const std::string& status, const std::string& error = "") {
  return R"(mail:sync-status {"accountId":"acc","error":")" + error + R"(","status":")" + status + R"("})";
}
inline std::string ChunkLine(int n) {
  return R"(mail:synced {"accountId":"acc","newCount":)" + std::to_string(n) + "}";
}
inline std::string RunLine(int n, int reconciled) {
  return R"(mail:synced {"accountId":"acc","newCount":)" + std::to_string(n) +
         R"(,"reconciled":)" + std::to_string(reconciled) + "}";
}

// Writes count messages ("<prefix>1" ... "<prefix><count>") straight into
// the Maildir of an existing mailbox of the user (one doveadm call each
// would take seconds); maker builds each message from its key.
inline void FillMailbox(corvane::testing::Dovecot& dc, DovecotMailbox& box, const std::string& mailbox, int count,
                        const std::string& prefix,
                        const std::function<std::string(const std::string& key)>& maker = {}) {
  namespace fs = std::filesystem;
  {
    auto c = box.Connect();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->Select(mailbox));  // Dovecot makes the folder's Maildir
  }
  fs::path dir = fs::path(dc.MailHome(box.user())) / "Maildir";
  if (mailbox != "INBOX") dir /= mailbox;
  fs::path cur = dir / "cur";
  ASSERT_TRUE(fs::is_directory(cur)) << cur;
  for (int i = 1; i <= count; ++i) {
    std::string key = prefix + std::to_string(i);
    fs::path file = cur / ("1700000000." + key + ".test:2,");
    corvane::testing::WriteFile(file, maker ? maker(key) : TestMessage(key));
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  }
}

// A fresh Dovecot user with the account "acc" (display name "Acc") stored
// with its password, reached through a recording relay, and an engine
// whose events are recorded.
class SyncTest : public ::testing::Test {
 protected:
  explicit SyncTest(EngineOptions options = {})
      : box(dc, dc.NewUser("pw"), "pw"), proxy(dc.imap_port()), h(std::move(options), events.notifier()) {
    account = PlainAccount("acc", box.user(), proxy.port());
    account.DisplayName = "Acc";
    EXPECT_TRUE(h.store->UpsertAccount(account));
    EXPECT_TRUE(h.vault->SavePassword("acc", "pw"));
  }
  std::string FolderID(const std::string& name) { return models::ids::FolderID("acc", name); }
  std::vector<models::MailMessage> Stored(const std::string& folder) {
    store::MessageQuery q;
    q.FolderID = FolderID(folder);
    q.Limit = 100000;
    auto rows = h.store->QueryMessages(q);
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<models::MailMessage>{};
  }
  models::MailFolder StoredFolder(const std::string& name) {
    auto folders = h.store->FetchFolders();
    if (folders) {
      for (const auto& f : *folders) {
        if (f.ID == FolderID(name)) return f;
      }
    }
    ADD_FAILURE() << "folder " << name << " not stored";
    return {};
  }
  std::optional<models::MailMessage> Detail(const std::string& id) {
    auto m = h.store->FetchMessageDetail(id);
    EXPECT_TRUE(m);
    return m ? *m : std::nullopt;
  }
  int SyncOK() {
    auto n = h.engine->SyncAccount({}, account);
    EXPECT_TRUE(n) << n.error().Text();
    return n ? *n : -1;
  }

  corvane::testing::Dovecot& dc = corvane::testing::Dovecot::Shared();
  DovecotMailbox box;
  corvane::testing::RecordingProxy proxy;
  EventLog events;
  EngineHarness h;
  models::MailAccount account;
};

}  // namespace corvane::services::testing
