// Message actions, undo and the delayed server change, over App's real
// store, vault and engine against Dovecot. The account is stored disabled,
// so no watcher or synchronisation of App's own moves mail behind a test's
// back (pushes do not look at the mark).
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "app_dovecot.h"

namespace corvane::app::testing {
namespace {

namespace role = models::folder_role;

class MessageActionsTest : public AppDovecotTest {
 protected:
  void SetUp() override { StoreAccount(/*enabled=*/false); }
  // Delivers the messages (keys) to the mailbox and mirrors the server.
  void Deliver(const std::string& mailbox, std::initializer_list<const char*> keys) {
    for (const char* key : keys) box.Deliver(mailbox, TestMessage(key));
  }
};

TEST_F(MessageActionsTest, UndoWithinTheWindowLeavesTheServerUntouched) {
  Deliver("INBOX", {"u1"});
  Mirror();
  timings.remote_change_delay = 3s;
  StartApp();
  const models::MailMessage before = Stored("INBOX", "u1");

  ASSERT_TRUE(app->ArchiveMessage(before.ID));
  auto moved = Row(before.ID);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->FolderID, FolderID("Archive"));
  EXPECT_EQ(moved->UID, 0u) << "a placeholder until the archive is synchronised";
  EXPECT_EQ(UndoLabel(), "撤销归档「Message u1」");

  EXPECT_EQ(Undo(), "已撤销归档「Message u1」");
  auto back = Row(before.ID);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->FolderID, before.FolderID);
  EXPECT_EQ(back->FolderRole, role::kInbox);
  EXPECT_EQ(back->UID, before.UID);
  EXPECT_EQ(UndoLabel(), "");

  app->Shutdown();  // whatever still had to reach the server goes now
  EXPECT_EQ(proxy.Connections(), 0) << "nothing was sent";
  EXPECT_TRUE(OnServer("INBOX", "u1"));
}

TEST_F(MessageActionsTest, AfterTheWindowUndoMovesBackOnTheServer) {
  Deliver("INBOX", {"w1"});
  Mirror();
  timings.remote_change_delay = 200ms;
  StartApp();
  const std::string id = Stored("INBOX", "w1").ID;
  ASSERT_TRUE(app->ArchiveMessage(id));
  ASSERT_TRUE(Eventually([&] { return MovedOnServer("INBOX", "Archive", "w1"); })) << engine_log->All();

  EXPECT_EQ(Undo(), "已撤销归档「Message w1」");
  EXPECT_EQ(Row(id)->FolderRole, role::kInbox);
  EXPECT_TRUE(Eventually([&] { return MovedOnServer("Archive", "INBOX", "w1"); })) << engine_log->All();
}

TEST_F(MessageActionsTest, ArchiveAThenBSendsAAtOnce) {
  Deliver("INBOX", {"a", "b"});
  Mirror();
  timings.remote_change_delay = 30s;
  StartApp();
  ASSERT_TRUE(app->ArchiveMessage(Stored("INBOX", "a").ID));
  ASSERT_TRUE(app->ArchiveMessage(Stored("INBOX", "b").ID));
  ASSERT_TRUE(Eventually([&] { return MovedOnServer("INBOX", "Archive", "a"); }, 10s)) << engine_log->All();
  EXPECT_TRUE(OnServer("INBOX", "b")) << "only the newest waits";

  EXPECT_EQ(Undo(), "已撤销归档「Message b」");  // cancels B's move
  EXPECT_EQ(Undo(), "已撤销归档「Message a」");  // moves A back
  app->Shutdown();
  EXPECT_TRUE(OnServer("INBOX", "a"));
  EXPECT_TRUE(OnServer("INBOX", "b"));
  EXPECT_EQ(proxy.CountLinesWith("MOVE"), 2) << "A there and back; B never";
}

// Both undos follow at once, while A's move may still be on its way: the
// restore runs after it on the account's queue, so A ends in the inbox.
TEST_F(MessageActionsTest, AnUndoRightAfterTheMoveStartedStillWins) {
  Deliver("INBOX", {"r1", "r2"});
  Mirror();
  timings.remote_change_delay = 30s;
  StartApp();
  ASSERT_TRUE(app->ArchiveMessage(Stored("INBOX", "r1").ID));
  ASSERT_TRUE(app->ArchiveMessage(Stored("INBOX", "r2").ID));  // r1 goes now
  EXPECT_EQ(Undo(), "已撤销归档「Message r2」");
  EXPECT_EQ(Undo(), "已撤销归档「Message r1」");
  app->Shutdown();
  EXPECT_TRUE(OnServer("INBOX", "r1")) << engine_log->All();
  EXPECT_TRUE(box.Find("Archive", "r1").empty());
  EXPECT_TRUE(OnServer("INBOX", "r2"));
}

// The one test on the documented wait of 5 s.
TEST_F(MessageActionsTest, ShutDownTwoSecondsAfterAMoveStillMovesIt) {
  box.Create("Projects");
  Deliver("INBOX", {"s1"});
  Mirror();
  timings.remote_change_delay = AppTimings{}.remote_change_delay;
  ASSERT_EQ(timings.remote_change_delay, 5s);
  StartApp();
  ASSERT_TRUE(app->MoveMessage(Stored("INBOX", "s1").ID, FolderID("Projects"), role::kCustom));
  EXPECT_EQ(UndoLabel(), "撤销移动「Message s1」");
  std::this_thread::sleep_for(2s);  // the user quits 2 s later
  EXPECT_EQ(proxy.Connections(), 0) << "still inside the undo window";
  app->Shutdown();
  EXPECT_TRUE(MovedOnServer("INBOX", "Projects", "s1")) << engine_log->All();
}

TEST_F(MessageActionsTest, QuitRightAfterTwoArchivesMovesBoth) {
  Deliver("INBOX", {"q1", "q2"});
  Mirror();
  timings.remote_change_delay = 30s;
  // Shut-down's general wait for App's tasks plays no part here: handing the
  // changes over itself waits until the started ones are done.
  timings.task_stop_bound = 0ms;
  StartApp();
  ASSERT_TRUE(app->ArchiveMessage(Stored("INBOX", "q1").ID));
  ASSERT_TRUE(app->ArchiveMessage(Stored("INBOX", "q2").ID));  // q1 on its way, q2 waiting
  app->Shutdown();
  EXPECT_TRUE(MovedOnServer("INBOX", "Archive", "q1")) << engine_log->All();
  EXPECT_TRUE(MovedOnServer("INBOX", "Archive", "q2")) << engine_log->All();
}

TEST_F(MessageActionsTest, DeleteInTheTrashIsForGoodAtOnceWithoutUndo) {
  Deliver("INBOX", {"d1"});
  Deliver("Trash", {"t1"});
  Mirror();
  timings.remote_change_delay = 30s;
  StartApp();
  const std::string d1 = Stored("INBOX", "d1").ID;
  const std::string t1 = Stored("Trash", "t1").ID;

  ASSERT_TRUE(app->DeleteMessage(d1));
  EXPECT_EQ(Row(d1)->FolderID, FolderID("Trash"));
  ASSERT_TRUE(app->DeleteMessage(t1));
  EXPECT_FALSE(Row(t1)) << "removed from the store";
  EXPECT_EQ(UndoLabel(), "撤销删除「Message d1」") << "no entry for the permanent delete";
  EXPECT_TRUE(Eventually([&] { return box.Find("Trash", "t1").empty(); }, 10s)) << engine_log->All();
  EXPECT_TRUE(OnServer("INBOX", "d1")) << "d1's move still waits";

  EXPECT_EQ(Undo(), "已撤销删除「Message d1」");
  EXPECT_EQ(Undo(), "");
  app->Shutdown();
  EXPECT_TRUE(OnServer("INBOX", "d1"));
}

TEST_F(MessageActionsTest, BatchDeleteOfTrashAndInboxMailIsUndoneWhole) {
  Deliver("INBOX", {"b1"});
  Deliver("Trash", {"bt"});
  Mirror();
  timings.remote_change_delay = 30s;
  StartApp();
  const models::MailMessage b1 = Stored("INBOX", "b1");
  const models::MailMessage bt = Stored("Trash", "bt");

  auto n = app->BatchAction({b1.ID, "acc::INBOX::999", bt.ID}, "delete");
  ASSERT_TRUE(n) << n.error().Text();
  EXPECT_EQ(*n, 2) << "the ids found";
  EXPECT_EQ(Row(b1.ID)->FolderRole, role::kTrash);
  EXPECT_FALSE(Row(bt.ID));
  EXPECT_EQ(UndoLabel(), "撤销批量操作 (2 封)");

  EXPECT_EQ(Undo(), "已撤销批量操作 (2 封)");
  EXPECT_EQ(Row(b1.ID)->FolderID, b1.FolderID);
  auto bt_back = Row(bt.ID);
  ASSERT_TRUE(bt_back);
  EXPECT_EQ(bt_back->FolderID, bt.FolderID);
  EXPECT_EQ(bt_back->UID, bt.UID);
  app->Shutdown();
  EXPECT_EQ(proxy.Connections(), 0);
}

// The batch found nothing and scheduled nothing: its undo must not cancel
// the archive that still waits.
TEST_F(MessageActionsTest, UndoOfAnEmptyBatchLeavesTheEarlierMoveWaiting) {
  Deliver("INBOX", {"e1"});
  Mirror();
  timings.remote_change_delay = 300ms;
  StartApp();
  const std::string id = Stored("INBOX", "e1").ID;
  ASSERT_TRUE(app->ArchiveMessage(id));
  auto n = app->BatchAction({"acc::INBOX::404"}, "archive");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0);
  EXPECT_EQ(Undo(), "已撤销批量操作 (0 封)");
  EXPECT_TRUE(Eventually([&] { return MovedOnServer("INBOX", "Archive", "e1"); })) << engine_log->All();
  EXPECT_EQ(Row(id)->FolderRole, role::kArchive);

  EXPECT_EQ(Undo(), "已撤销归档「Message e1」");
  EXPECT_TRUE(Eventually([&] { return MovedOnServer("Archive", "INBOX", "e1"); })) << engine_log->All();
}

TEST_F(MessageActionsTest, TheThirteenthEntryDropsTheOldest) {
  box.Mirror(*seen, "acc", {}, /*with_messages=*/false);
  std::vector<std::string> ids;
  for (int i = 1; i <= 13; ++i) {
    // Local rows (UID 0): archive and undo never reach a server for them.
    models::MailMessage m;
    char uuid[16];
    std::snprintf(uuid, sizeof uuid, "%08d", i);
    m.ID = models::ids::LocalCopyID(FolderID("INBOX"), uuid);
    m.AccountID = "acc";
    m.FolderID = FolderID("INBOX");
    m.FolderRole = role::kInbox;
    m.Subject = "n" + std::to_string(i);
    ASSERT_TRUE(seen->UpsertMessages({m}));
    ids.push_back(m.ID);
  }
  timings.remote_change_delay = 30s;
  StartApp();
  for (const auto& id : ids) ASSERT_TRUE(app->ArchiveMessage(id));
  for (int i = 13; i >= 2; --i) EXPECT_EQ(Undo(), "已撤销归档「n" + std::to_string(i) + "」");
  EXPECT_EQ(Undo(), "") << "the first action fell off the stack";
  EXPECT_EQ(Row(ids[0])->FolderRole, role::kArchive);
  EXPECT_EQ(Row(ids[1])->FolderRole, role::kInbox);
  app->Shutdown();
  EXPECT_EQ(proxy.Connections(), 0);
}

TEST_F(MessageActionsTest, MarksGoToTheServerAtOnce) {
  Deliver("INBOX", {"f1", "f2", "f3"});
  Mirror();
  StartApp();
  const auto f1 = Stored("INBOX", "f1"), f2 = Stored("INBOX", "f2"), f3 = Stored("INBOX", "f3");
  ports.tray->log.Clear();
  ASSERT_TRUE(app->ToggleStar(f1.ID, true));
  EXPECT_TRUE(ports.tray->log.Calls().empty()) << "a star leaves the unread count alone";
  ASSERT_TRUE(app->ToggleRead(f1.ID, true));
  EXPECT_EQ(ports.tray->log.Calls(), std::vector<std::string>{"UpdateUnread(2)"});

  auto n = app->BatchAction({f2.ID, f3.ID}, "star");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2);
  n = app->BatchAction({f2.ID}, "read");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(UndoLabel(), "") << "marks are not undone";

  EXPECT_TRUE(Eventually([&] {
    auto flags = box.Flags("INBOX");
    return flags[f1.UID].IsRead && flags[f1.UID].IsStarred && flags[f2.UID].IsRead && flags[f2.UID].IsStarred &&
           !flags[f3.UID].IsRead && flags[f3.UID].IsStarred;
  })) << engine_log->All();
  EXPECT_TRUE(Row(f2.ID)->IsRead);
  EXPECT_FALSE(Row(f3.ID)->IsRead);

  n = app->BatchAction({f2.ID}, "unread");
  ASSERT_TRUE(n);
  ASSERT_TRUE(app->ToggleStar(f1.ID, false));
  EXPECT_TRUE(Eventually([&] {
    auto flags = box.Flags("INBOX");
    return !flags[f2.UID].IsRead && !flags[f1.UID].IsStarred;
  })) << engine_log->All();
}

// Opening another data directory sends the waiting change through the engine
// it was made with, and starts with an empty stack: a snapshot of one
// database is never written into another.
TEST_F(MessageActionsTest, AnotherDataDirectoryStartsWithoutTheOldUndo) {
  Deliver("INBOX", {"o1"});
  Mirror();
  timings.remote_change_delay = 30s;
  StartApp();
  const std::string id = Stored("INBOX", "o1").ID;
  ASSERT_TRUE(app->ArchiveMessage(id));

  corvane::testing::TempDir other;
  ASSERT_TRUE(AppTestAccess::OpenDataDir(*app, other.str()));
  EXPECT_TRUE(MovedOnServer("INBOX", "Archive", "o1")) << engine_log->All();
  EXPECT_EQ(UndoLabel(), "");
  EXPECT_EQ(Undo(), "");
  auto other_store = store::MailStore::Open(other.str());
  ASSERT_TRUE(other_store);
  auto found = (*other_store)->FetchMessageDetail(id);
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found) << "no mail of the first database in the second";
  ASSERT_TRUE((*other_store)->Close());
}

}  // namespace
}  // namespace corvane::app::testing
