// App tests against the Dovecot this program starts: a fresh Dovecot user,
// its account stored in App's data directory with the password in the vault
// (as an earlier session left them), reached through a recording relay, and
// the test's own store on the same database file to look at what App wrote.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app.h"
#include "app_support.h"
#include "models/ids.h"
#include "security/vault.h"
#include "services/sync/dovecot_mailbox.h"
#include "store/mail_store.h"

namespace corvane::app {
namespace testing {

using namespace std::chrono_literals;
using services::testing::DovecotMailbox;
using services::testing::Eventually;
using services::testing::TestMessage;

class AppDovecotTest : public AppFixture {
 protected:
  AppDovecotTest() : box(dc, dc.NewUser("pw"), "pw"), proxy(dc.imap_port()) {
    // No synchronisation of its own in the way of what a test does.
    timings.first_sync_delay = std::chrono::hours(1);
  }

  // Stores the account (enabled as given) and its password before App
  // opens the directory.
  void StoreAccount(bool enabled) {
    auto s = store::MailStore::Open(tmp.str());
    ASSERT_TRUE(s) << s.error().Text();
    seen = std::move(*s);
    auto v = security::NewVault(tmp.str());
    ASSERT_TRUE(v) << v.error().Text();
    ASSERT_TRUE((*v)->SavePassword("acc", "pw"));
    account = services::testing::PlainAccount("acc", box.user(), proxy.port());
    account.IsEnabled = enabled;
    ASSERT_TRUE(seen->UpsertAccount(account));
  }
  // The server's folders and messages into the store, as a synchronisation
  // leaves them.
  void Mirror() { box.Mirror(*seen, "acc"); }

  void StartApp() {
    AppOptions options;
    options.engine.log = [log = engine_log](const std::string& line) { log->Add(line); };
    Make(std::move(options));
    Start();
  }

  void TearDown() override {
    AppFixture::TearDown();
    if (seen) (void)seen->Close();
  }

  std::string FolderID(const std::string& name) const { return models::ids::FolderID("acc", name); }

  // The stored row with this Message-ID key in a folder (test failure when
  // there is none).
  models::MailMessage Stored(const std::string& folder, const std::string& key) {
    store::MessageQuery q;
    q.FolderID = FolderID(folder);
    q.Limit = 1000;
    auto list = seen->QueryMessages(q);
    EXPECT_TRUE(list) << list.error().Text();
    if (list) {
      for (const auto& m : *list) {
        if (m.MessageIDHeader == "<" + key + "@example.com>") return m;
      }
    }
    ADD_FAILURE() << "no stored message " << key << " in " << folder;
    return {};
  }
  std::optional<models::MailMessage> Row(const std::string& id) {
    auto found = seen->FetchMessageDetail(id);
    EXPECT_TRUE(found) << found.error().Text();
    return found ? *found : std::nullopt;
  }
  // Whether the server holds the message in the mailbox (exactly once).
  bool OnServer(const std::string& mailbox, const std::string& key) { return box.Find(mailbox, key).size() == 1; }
  bool MovedOnServer(const std::string& from, const std::string& to, const std::string& key) {
    return box.Find(from, key).empty() && OnServer(to, key);
  }

  std::string UndoLabel() {
    auto b = app->GetBootstrap();
    EXPECT_TRUE(b) << b.error().Text();
    return b ? b->UndoLabel : "";
  }
  std::string Undo() {
    auto undone = app->UndoLastAction();
    EXPECT_TRUE(undone) << undone.error().Text();
    return undone ? *undone : "error: " + undone.error().Text();
  }

  corvane::testing::Dovecot& dc = corvane::testing::Dovecot::Shared();
  DovecotMailbox box;
  corvane::testing::RecordingProxy proxy;
  models::MailAccount account;
  std::shared_ptr<store::MailStore> seen;
  std::shared_ptr<services::testing::CapturedLog> engine_log = std::make_shared<services::testing::CapturedLog>();
};

}  // namespace testing
}  // namespace corvane::app
