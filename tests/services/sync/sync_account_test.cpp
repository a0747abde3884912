// Full synchronisation against Dovecot: the events and their order, what a
// rerun fetches, the reconcile of changes made by another client, a
// UIDVALIDITY change, the custom-folder limit, failures, the `syncing` mark,
// a locally moved message whose server move is still pending, and
// SyncAllAccounts.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "services/sync/sync_test_support.h"

namespace corvane::services {
namespace {

using testing::ChunkLine;
using testing::RunLine;
using testing::StatusLine;
using testing::SyncTest;

// The subject of the message with the highest UID of a mailbox, read on a
// second connection.
std::string NewestSubject(testing::DovecotMailbox& box, const std::string& mailbox) {
  auto c = box.Connect();
  EXPECT_TRUE(c->Examine(mailbox));
  auto uids = c->UIDSearchAll();
  auto got = c->UIDFetchHeaders({uids->back()});
  return testing::DovecotMailbox::Header(got.messages.at(0).Raw, "Subject");
}

TEST_F(SyncTest, NewInboxMailGivesTheEventsInOrderAndARerunFetchesNothing) {
  testing::FillMailbox(dc, box, "INBOX", 120, "new");
  std::string latest = NewestSubject(box, "INBOX");

  EXPECT_EQ(SyncOK(), 120);
  EXPECT_EQ(events.Take(),
            (std::vector<std::string>{
                StatusLine("syncing"), ChunkLine(50), ChunkLine(50), ChunkLine(20), StatusLine("done"),
                RunLine(120, 0),
                R"(mail:new-arrivals {"accountEmail":")" + box.user() +
                    R"(","accountName":"Acc","count":120,"latestSubject":")" + latest + R"("})"}));
  EXPECT_EQ(Stored("INBOX").size(), 120u);
  auto stored = h.store->FetchAccounts();
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->at(0).LastSyncDate.has_value());
  EXPECT_EQ(stored->at(0).LastError, "");
  // The special folders were examined and their UIDVALIDITY recorded.
  EXPECT_NE(*h.store->GetFolderUIDValidity(FolderID("Sent")), 0u);

  int fetches_before = proxy.CountLinesWith("BODY.PEEK[HEADER.FIELDS");
  int searches_before = proxy.CountLinesWith("UID SEARCH");
  EXPECT_EQ(SyncOK(), 0);
  EXPECT_EQ(events.Take(), (std::vector<std::string>{StatusLine("syncing"), StatusLine("done"), RunLine(0, 0)}));
  EXPECT_EQ(proxy.CountLinesWith("BODY.PEEK[HEADER.FIELDS"), fetches_before);
  // Only the inbox and the archive are searched again: the empty special
  // folders show no change and are skipped.
  EXPECT_EQ(proxy.CountLinesWith("UID SEARCH") - searches_before, 2);
}

TEST_F(SyncTest, ChangesOfAnotherClientAreReconciled) {
  testing::FillMailbox(dc, box, "INBOX", 5, "in");
  testing::FillMailbox(dc, box, "Sent", 3, "sent");
  EXPECT_EQ(SyncOK(), 8);
  auto before = Stored("INBOX");
  ASSERT_EQ(before.size(), 5u);
  {
    auto c = box.Connect();
    ASSERT_TRUE(c->Select("INBOX"));
    ASSERT_TRUE(c->UIDBatchStoreFlag({2}, "\\Seen", true));
    ASSERT_TRUE(c->UIDBatchStoreFlag({2}, "\\Flagged", true));
    ASSERT_TRUE(c->UIDDeletePermanent({1}));
    // A deletion in a folder the skip rule would otherwise pass over: its
    // UIDNEXT does not move, only EXISTS goes down.
    ASSERT_TRUE(c->Select("Sent"));
    ASSERT_TRUE(c->UIDDeletePermanent({3}));
  }
  events.Take();
  EXPECT_EQ(SyncOK(), 0);
  EXPECT_EQ(events.Take().at(2), RunLine(0, 3));  // one flag change, two deletions
  EXPECT_FALSE(Detail(FolderID("INBOX") + "::1"));
  auto flagged = Detail(FolderID("INBOX") + "::2");
  ASSERT_TRUE(flagged);
  EXPECT_TRUE(flagged->IsRead);
  EXPECT_TRUE(flagged->IsStarred);
  EXPECT_EQ(Stored("Sent").size(), 2u);
  EXPECT_FALSE(Detail(FolderID("Sent") + "::3"));
}

TEST_F(SyncTest, ChangedUIDValidityRefetchesAndKeepsPlaceholders) {
  testing::FillMailbox(dc, box, "INBOX", 3, "v");
  EXPECT_EQ(SyncOK(), 3);
  models::MailMessage copy;
  copy.ID = FolderID("INBOX") + "::local-0a1b2c3d";
  copy.AccountID = "acc";
  copy.FolderID = FolderID("INBOX");
  copy.FolderRole = models::folder_role::kInbox;
  copy.Subject = "kept locally";
  copy.Label = "mine";
  ASSERT_TRUE(h.store->UpsertMessages({copy}));
  ASSERT_TRUE(h.store->UpdateMessageRead(FolderID("INBOX") + "::1", true));
  uint32_t old_validity = *h.store->GetFolderUIDValidity(FolderID("INBOX"));

  ASSERT_EQ(dc.Doveadm("mailbox update -u '" + box.user() + "' --uid-validity " + std::to_string(old_validity + 5) +
                       " INBOX"),
            0);
  events.Take();
  EXPECT_EQ(SyncOK(), 3);  // every server message fetched again
  EXPECT_EQ(*h.store->GetFolderUIDValidity(FolderID("INBOX")), old_validity + 5);
  auto rows = Stored("INBOX");
  EXPECT_EQ(rows.size(), 4u);
  auto kept = Detail(copy.ID);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Label, "mine");
  // The old row was dropped, not merged: its local read mark is gone.
  EXPECT_FALSE(Detail(FolderID("INBOX") + "::1")->IsRead);
}

TEST_F(SyncTest, OnlyTheFirst80CustomFoldersAreVisited) {
  {
    auto c = box.Connect();
    for (int i = 0; i < 85; ++i) {
      std::string name = "Custom" + std::to_string(100 + i);
      ASSERT_TRUE(c->CreateMailbox(name));
      ASSERT_TRUE(c->Append(name, "", testing::TestMessage("c" + std::to_string(i))));
    }
  }
  EXPECT_EQ(SyncOK(), 80);
  auto folders = h.store->FetchFolders();
  ASSERT_TRUE(folders);
  int custom = 0;
  int with_mail = 0;
  for (const auto& f : *folders) {
    if (f.Role != models::folder_role::kCustom) continue;
    ++custom;
    if (f.TotalCount > 0) ++with_mail;
  }
  EXPECT_EQ(custom, 85);  // every listed folder is stored
  EXPECT_EQ(with_mail, 80);
  // The inbox, five special folders and 80 custom ones.
  EXPECT_EQ(proxy.CountLinesWith(" EXAMINE "), 86);
}

TEST_F(SyncTest, RefusedSignInIsAnErrorWithoutDone) {
  ASSERT_TRUE(h.vault->SavePassword("acc", "wrong"));
  auto n = h.engine->SyncAccount({}, account);
  ASSERT_FALSE(n);
  auto lines = events.Take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], StatusLine("syncing"));
  EXPECT_EQ(lines[1], StatusLine("error", n.error().Text()));
  auto stored = h.store->FetchAccounts();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->at(0).LastError, n.error().Text());
  EXPECT_FALSE(stored->at(0).LastSyncDate.has_value());
}

TEST_F(SyncTest, ASecondCallWhileOneRunsReturnsZeroWithoutEvents) {
  testing::FillMailbox(dc, box, "INBOX", 2, "busy");
  std::promise<void> started;
  std::promise<void> release;
  auto released = release.get_future().share();
  bool first = true;
  events.SetHook([&](const std::string& line) {
    if (!first || line != StatusLine("syncing")) return;
    first = false;
    started.set_value();
    released.wait();
  });
  auto running = std::async(std::launch::async, [&] { return h.engine->SyncAccount({}, account); });
  started.get_future().wait();
  // The same account, and the quick synchronisation, are refused at once.
  EXPECT_EQ(h.engine->SyncAccount({}, account).value(), 0);
  EXPECT_EQ(SyncEngineTestAccess(*h.engine).SyncInboxFast({}, account).value(), 0);
  EXPECT_EQ(events.Lines().size(), 1u);
  release.set_value();
  EXPECT_EQ(running.get().value(), 2);
  EXPECT_EQ(events.Lines().size(), 5u);
}

TEST_F(SyncTest, LocallyMovedMessageStaysMovedUntilTheServerMovesIt) {
  testing::FillMailbox(dc, box, "INBOX", 3, "mv");
  EXPECT_EQ(SyncOK(), 3);
  std::string id = FolderID("INBOX") + "::2";
  std::string header = Detail(id)->MessageIDHeader;
  ASSERT_TRUE(h.store->UpdateMessageMeta(id, "work", "call back", 1900000000));
  // Archived locally; the delayed server move has not run yet.
  ASSERT_TRUE(h.store->MoveMessageFolder(id, FolderID("Archive"), models::folder_role::kArchive));

  EXPECT_EQ(SyncOK(), 0);
  auto moved = Detail(id);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->FolderID, FolderID("Archive"));
  EXPECT_EQ(moved->UID, 0u);
  EXPECT_EQ(Stored("INBOX").size(), 2u);

  {  // The server move runs.
    auto c = box.Connect();
    ASSERT_TRUE(c->Select("INBOX"));
    ASSERT_TRUE(c->UIDMoveOrCopyDelete(2, "Archive"));
  }
  EXPECT_EQ(SyncOK(), 1);
  EXPECT_EQ(Stored("INBOX").size(), 2u);
  auto archive = Stored("Archive");
  ASSERT_EQ(archive.size(), 1u);
  EXPECT_GT(archive[0].UID, 0u);
  EXPECT_EQ(archive[0].MessageIDHeader, header);
  EXPECT_EQ(archive[0].Label, "work");
  EXPECT_EQ(archive[0].Note, "call back");
  ASSERT_TRUE(archive[0].SnoozeUntil);
  EXPECT_EQ(archive[0].SnoozeUntil->Unix(), 1900000000);
  EXPECT_FALSE(Detail(id));  // the placeholder made way for the server copy
}

TEST_F(SyncTest, RulesActOnNewInboxMailAndTheirMovesReachTheServer) {
  models::MailRule rule;
  rule.ID = "r1";
  rule.Name = "invoices";
  rule.IsEnabled = true;
  rule.MatchField = models::rule_field::kSubject;
  rule.MatchKeyword = "Invoice";
  rule.Action = models::rule_action::kArchive;
  ASSERT_TRUE(h.store->UpsertRule(rule));
  rule.ID = "r2";
  rule.Action = models::rule_action::kStar;
  ASSERT_TRUE(h.store->UpsertRule(rule));
  box.Deliver("INBOX", testing::TestMessage("inv", "Invoice 7"));
  box.Deliver("INBOX", testing::TestMessage("hello", "Hello"));

  // The rules' pushes start as soon as the inbox chunk is stored, while the
  // run goes on to the special folders. Should the move reach the server
  // before the run examines the archive, the run would already store the
  // server's copy there (3 stored, the placeholder gone). Every push place
  // is held until the run has ended, so that this test sees the run with
  // its push still pending; the test above covers the server copy's
  // arrival.
  auto places = h.Internal().PushPlaces("acc");
  std::vector<GateHold> held;
  while (places->FreePlaces() > 0) {
    auto place = places->Acquire({});
    ASSERT_TRUE(place);
    held.push_back(std::move(*place));
  }
  EXPECT_EQ(SyncOK(), 2);
  auto moved = Detail(FolderID("INBOX") + "::1");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->FolderID, FolderID("Archive"));
  EXPECT_EQ(moved->UID, 0u);  // a placeholder until the server's copy arrives there
  EXPECT_TRUE(moved->IsStarred);
  EXPECT_TRUE(box.Find("Archive", "inv").empty());

  // The rule's star and move reach the server in the background, in that
  // order (the flag travels with the moved message).
  held.clear();
  ASSERT_TRUE(h.engine->WaitForBackgroundWork(std::chrono::seconds(60))) << h.log->All();
  ASSERT_FALSE(box.Find("Archive", "inv").empty()) << h.log->All();
  EXPECT_TRUE(box.Flags("Archive").begin()->second.IsStarred);
  EXPECT_TRUE(box.Find("INBOX", "inv").empty());

  EXPECT_EQ(SyncOK(), 1);
  auto archive = Stored("Archive");
  ASSERT_EQ(archive.size(), 1u);
  EXPECT_GT(archive[0].UID, 0u);
  EXPECT_EQ(archive[0].Subject, "Invoice 7");
  EXPECT_EQ(Stored("INBOX").size(), 1u);
}

TEST_F(SyncTest, AllAccountsSumsAndKeepsTheFailure) {
  testing::FillMailbox(dc, box, "INBOX", 4, "all");
  auto broken = testing::PlainAccount("down", "nobody@example.com", corvane::testing::PickFreePort());
  ASSERT_TRUE(h.store->UpsertAccount(broken));
  ASSERT_TRUE(h.vault->SavePassword("down", "pw"));
  auto off = testing::PlainAccount("off", box.user(), proxy.port());
  off.IsEnabled = false;
  ASSERT_TRUE(h.store->UpsertAccount(off));
  auto demo = testing::PlainAccount("demo", box.user(), proxy.port());
  demo.IsDemo = true;
  ASSERT_TRUE(h.store->UpsertAccount(demo));

  auto all = h.engine->SyncAllAccounts({});
  EXPECT_EQ(all.stored, 4);
  ASSERT_FALSE(all.status);
  EXPECT_NE(all.status.error().Text().find("127.0.0.1"), std::string::npos) << all.status.error().Text();
  for (const auto& line : events.Lines()) {
    EXPECT_EQ(line.find("\"off\""), std::string::npos) << line;
    EXPECT_EQ(line.find("\"demo\""), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace corvane::services
