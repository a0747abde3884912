// The synchronisations the page starts, and the one that follows saving an
// account, over App's real store, vault and engine against Dovecot: their
// counts, lookups and the events the page receives.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "app_dovecot.h"

namespace corvane::app::testing {
namespace {

// Runs the synchronisations the page can ask for against Dovecot and compares each returned count
// with the mail stored and the events sent. SetUp stores an interval of 0 before App starts, as a
// timed run could fetch a message first and take it from the count under test. Most calls answer
// directly; the run that follows SaveAccount happens in the background, so it is followed through
// its events.
class SyncOpsTest : public AppDovecotTest {
 protected:
  // No timed synchronisation of App's own in the way of the counts.
  void SetUp() override {
    StorePreferences([](models::AppPreferences& p) { p.AutoSyncInterval = 0; });
  }
  // The events since the first from, as "name" or "name status" (the
  // status of "mail:sync-status"), of this account only.
  std::vector<std::string> EventsOf(const std::string& account_id, size_t from = 0) {
    std::vector<std::string> out;
    auto events = ports.events->Events();
    for (size_t i = from; i < events.size(); ++i) {
      // The last argument turns exceptions off: an unreadable payload becomes a discarded value,
      // which is no object and is skipped below.
      auto payload = nlohmann::json::parse(events[i].payload, nullptr, false);
      if (!payload.is_object()) continue;
      const std::string id = payload.value("accountId", "");
      const std::string email = payload.value("accountEmail", "");
      // A payload stays if its accountId matches, or if it carries an accountEmail.
      if (id != account_id && email.empty()) continue;
      std::string line = events[i].name;
      if (events[i].name == "mail:sync-status") line += " " + payload.value("status", "");
      out.push_back(line);
    }
    return out;
  }
  // Taken before an action, this is the start index for EventsOf that leaves earlier events out.
  size_t EventCount() { return ports.events->Events().size(); }
  int64_t Count(const Result<int64_t>& r) {
    EXPECT_TRUE(r) << r.error().Text() << "\n" << engine_log->All();
    // No expected count is -1, so a failed call also fails the caller's comparison.
    return r ? *r : -1;
  }
  int64_t StoredIn(const std::string& folder) {
    store::MessageQuery q;
    q.FolderID = FolderID(folder);
    // Far above the few messages a case delivers, so the limit never cuts the count.
    q.Limit = 1000;
    auto list = seen->QueryMessages(q);
    EXPECT_TRUE(list) << list.error().Text();
    return list ? static_cast<int64_t>(list->size()) : -1;
  }
};

TEST_F(SyncOpsTest, SavingAnAccountSynchronisesItInTheBackground) {
  const std::string user = dc.NewUser("pw", "first");
  ASSERT_TRUE(dc.Deliver(user, "INBOX", services::testing::TestMessage("n1")));
  ASSERT_TRUE(dc.Deliver(user, "INBOX", services::testing::TestMessage("n2", "Latest")));
  StartApp();
  {
    // The first start showed the demo workspace: its accounts answer 0
    // without a network.
    auto s = store::MailStore::Open(tmp.str());
    ASSERT_TRUE(s);
    auto demo = (*s)->FetchAccounts();
    ASSERT_TRUE(demo);
    ASSERT_FALSE(demo->empty());
    ASSERT_TRUE((*demo)[0].IsDemo);
    EXPECT_EQ(Count(app->SyncAccount((*demo)[0].ID)), 0);
    EXPECT_EQ(Count(app->SyncAllAccounts()), 0);
    ASSERT_TRUE((*s)->Close());
  }
  // Taken after the demo calls, so events they may have sent are not compared.
  const size_t before = EventCount();
  models::SaveAccountRequest request;
  request.Account = services::testing::PlainAccount("", user, proxy.port());
  request.Password = "pw";
  auto saved = app->SaveAccount(request);
  ASSERT_TRUE(saved) << saved.error().Text();

  // The order matters: a first "mail:synced" comes while the run is going on, the second closes it
  // after "done", and the arrivals come last.
  const std::vector<std::string> want = {"mail:sync-status syncing", "mail:synced", "mail:sync-status done",
                                         "mail:synced", "mail:new-arrivals"};
  EXPECT_TRUE(Eventually([&] { return EventsOf(saved->ID, before).size() >= want.size(); }, 20s))
      << engine_log->All();
  auto got = EventsOf(saved->ID, before);
  ASSERT_GE(got.size(), want.size());
  // More events may follow by the time they are read, so only the first five are compared.
  got.resize(want.size());
  EXPECT_EQ(got, want);
  auto s = store::MailStore::Open(tmp.str());
  ASSERT_TRUE(s);
  store::MessageQuery q;
  q.AccountID = saved->ID;
  q.Limit = 100;
  auto mail = (*s)->QueryMessages(q);
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->size(), 2u);
  ASSERT_TRUE((*s)->Close());
}

TEST_F(SyncOpsTest, EachSynchronisationAnswersItsCount) {
  StoreAccount(/*enabled=*/false);  // no watcher: every message arrives through the call under test
  box.Deliver("INBOX", TestMessage("i1"));
  box.Deliver("INBOX", TestMessage("i2"));
  box.Deliver("Archive", TestMessage("a1"));
  box.Mirror(*seen, "acc", {}, /*with_messages=*/false);  // folders only
  StartApp();

  // The account is disabled, yet a call that names it still synchronises; the flag counts only for
  // SyncAllAccounts.
  EXPECT_EQ(Count(app->SyncFolder("acc", FolderID("Archive"))), 1);
  EXPECT_EQ(StoredIn("Archive"), 1);
  EXPECT_EQ(Count(app->SyncFolder("acc", FolderID("Archive"))), 0) << "nothing new";
  // Only Archive has been synchronised so far, so INBOX has nothing stored and both i1 and i2
  // arrive.
  EXPECT_EQ(Count(app->LoadOlderMessages("acc", FolderID("INBOX"))), 2) << "the newest when none is stored";
  EXPECT_EQ(Count(app->LoadOlderMessages("acc", FolderID("INBOX"))), 0) << "nothing older";

  box.Deliver("INBOX", TestMessage("i3"));
  // Only i3 is new; the other three messages are stored already.
  EXPECT_EQ(Count(app->SyncAccount("acc")), 1);
  box.Deliver("Archive", TestMessage("a2"));
  box.Deliver("INBOX", TestMessage("i4"));
  EXPECT_EQ(Count(app->SyncAllAccounts()), 0) << "only enabled accounts take part";
  account.IsEnabled = true;
  ASSERT_TRUE(seen->UpsertAccount(account));
  // The call before left a2 and i4 on the server, so both arrive now. App sees the changed flag
  // without a restart.
  EXPECT_EQ(Count(app->SyncAllAccounts()), 2);
  EXPECT_EQ(StoredIn("INBOX"), 4);
  EXPECT_EQ(StoredIn("Archive"), 2);
}

TEST_F(SyncOpsTest, UnknownAccountsAndFoldersAreNotSynchronised) {
  StoreAccount(/*enabled=*/false);
  box.Mirror(*seen, "acc", {}, /*with_messages=*/false);
  StartApp();
  // Turns both outcomes into text, so a call that wrongly succeeds shows its count in the
  // mismatch.
  auto text = [](const Result<int64_t>& r) { return r ? std::to_string(*r) : "error: " + r.error().Text(); };
  struct Case {
    const char* name;
    std::function<Result<int64_t>()> call;
    std::string want;
  } cases[] = {
      {"account", [&] { return app->SyncAccount("nobody"); }, "error: 未找到账号"},
      {"folder", [&] { return app->SyncFolder("acc", "acc::Nowhere"); }, "error: folder not found"},
      {"folder's account", [&] { return app->SyncFolder("nobody", FolderID("INBOX")); }, "error: folder not found"},
      {"older mail of a folder", [&] { return app->LoadOlderMessages("acc", "acc::Nowhere"); },
       "error: folder not found"},
      {"older mail in an account", [&] { return app->LoadOlderMessages("nobody", FolderID("INBOX")); },
       "error: folder not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(c.call()), c.want);
  }
  // Each lookup fails before the network is used, and the disabled account opens no connection of
  // its own.
  EXPECT_EQ(proxy.Connections(), 0);
}

}  // namespace
}  // namespace corvane::app::testing
