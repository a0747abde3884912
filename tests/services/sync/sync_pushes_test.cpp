// Remote pushes and server folders against the Dovecot this program starts,
// with a recording relay in front of it to see connections and commands,
// and a second connection to read what the server holds afterwards.
#include <gtest/gtest.h>

#include <algorithm>

#include "models/ids.h"
#include "protocols/imap/mutf7.h"
#include "services/sync/dovecot_mailbox.h"
#include "support/scripted_server.h"

namespace corvane::services {
namespace {

using namespace std::chrono_literals;
using testing::DovecotMailbox;
using testing::EngineHarness;
using testing::TestMessage;
namespace role = models::folder_role;

// Most tests here deliver mail through `box`, mirror it into the store so that both sides agree,
// push through the engine and then read the server again through `box`. Traffic of `box` does not
// pass the relay, so the counts of `proxy` cover the engine's connections and commands alone.
class PushTest : public testing::DovecotEngineTest {
 protected:
  // The stored copy of the message with this Message-ID key.
  models::MailMessage Stored(const std::string& folder, const std::string& key) {
    store::MessageQuery q;
    q.FolderID = FolderID(folder);
    // Well above the 250 messages of the largest mailbox used here, so the limit does not cut the
    // result.
    q.Limit = 1000;
    auto list = h.store->QueryMessages(q);
    EXPECT_TRUE(list);
    for (const auto& m : *list) {
      if (m.MessageIDHeader == "<" + key + "@example.com>") return m;
    }
    // A function that returns a value cannot use a fatal assertion, so the failure is recorded and
    // the test goes on with an empty message.
    ADD_FAILURE() << "no stored message " << key << " in " << folder;
    return {};
  }
  std::vector<models::MailMessage> All(const std::string& folder) {
    store::MessageQuery q;
    q.FolderID = FolderID(folder);
    q.Limit = 1000;
    // A failed query looks like an empty folder, so callers check the size before they use the
    // list.
    return h.store->QueryMessages(q).value_or(std::vector<models::MailMessage>{});
  }
  // Needed after calls that only queue their work; reading the server earlier could miss pushes
  // still under way.
  void Wait() { EXPECT_TRUE(h.engine->WaitForBackgroundWork(30s)); }
};

TEST_F(PushTest, FlagsSetAndCleared) {
  for (const char* key : {"f1", "f2", "f3"}) box.Deliver("INBOX", TestMessage(key));
  box.Mirror(*h.store, "acc");
  auto m1 = Stored("INBOX", "f1");
  auto m2 = Stored("INBOX", "f2");
  struct Row {
    const char* name;
    const char* flag;
    bool value;
    // The state expected after the row has run. The rows build on each other: "star" still expects
    // both messages read, because the row before it set that.
    bool read1, read2, star1;
  } rows[] = {
      {"read marks", "\\Seen", true, true, true, false},
      {"star", "\\Flagged", true, true, true, true},
      {"read marks cleared", "\\Seen", false, false, false, true},
      {"star cleared", "\\Flagged", false, false, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    h.engine->PushRemoteBatchFlags({m1, m2}, r.flag, r.value);
    auto flags = box.Flags("INBOX");
    EXPECT_EQ(flags[m1.UID].IsRead, r.read1);
    EXPECT_EQ(flags[m2.UID].IsRead, r.read2);
    EXPECT_EQ(flags[m1.UID].IsStarred, r.star1);
    // f3 is in no push, so a change to it would mean that a command reached beyond the given UIDs.
    EXPECT_FALSE(flags[Stored("INBOX", "f3").UID].IsRead);
  }
  EXPECT_EQ(h.log->All(), "");
}

TEST_F(PushTest, TwoHundredFiftyReadMarksAreOneSignInAndThreeStores) {
  box.FillInbox(250);
  box.Mirror(*h.store, "acc");
  auto messages = All("INBOX");
  ASSERT_EQ(messages.size(), 250u);
  h.engine->PushRemoteBatchFlags(messages, "\\Seen", true);
  EXPECT_EQ(proxy.Connections(), 1);
  EXPECT_EQ(proxy.CountLinesWith(" LOGIN "), 1);
  // The lines of the first connection, which is the only one here.
  auto lines = proxy.Lines().at(0);
  std::vector<size_t> store_sizes;
  for (const auto& l : lines) {
    if (l.find(" UID STORE ") == std::string::npos) continue;
    // Skips the ten characters of "UID STORE " and keeps what stands before the next space, which
    // is the UID set.
    std::string set = l.substr(l.find("UID STORE ") + 10);
    set = set.substr(0, set.find(' '));
    // Counts UIDs as commas plus one, so "4,5,6" gives 3. This relies on the engine writing each
    // UID out; a range such as 1:100 would count as one.
    store_sizes.push_back(std::count(set.begin(), set.end(), ',') + 1);
  }
  // A set holds at most 100 UIDs, so 250 messages need three commands on the one connection.
  EXPECT_EQ(store_sizes, (std::vector<size_t>{100, 100, 50}));
  auto flags = box.Flags("INBOX");
  ASSERT_EQ(flags.size(), 250u);
  for (const auto& [uid, f] : flags) EXPECT_TRUE(f.IsRead) << uid;
}

TEST_F(PushTest, BurstOfSingleMarksReachesTheServerWhole) {
  box.FillInbox(250);
  box.Mirror(*h.store, "acc");
  auto messages = All("INBOX");
  ASSERT_EQ(messages.size(), 250u);
  // One call per message, as marking a selection does: they share rounds
  // on one connection instead of one connection each.
  for (const auto& m : messages) h.engine->SyncFlagRemote(m, "\\Seen", true);
  // SyncFlagRemote hands the mark to background work, so the server can be read only once that has
  // finished.
  Wait();
  auto flags = box.Flags("INBOX");
  ASSERT_EQ(flags.size(), 250u);
  for (const auto& [uid, f] : flags) EXPECT_TRUE(f.IsRead) << uid;
  // Rounds follow one another; no two connections are open together.
  EXPECT_EQ(proxy.MostOpenAtOnce(), 1);
  // How many marks share a round depends on timing, so only an upper bound holds, far below one
  // connection per message.
  EXPECT_LT(proxy.Connections(), 20);
  EXPECT_EQ(h.log->All(), "");
}

TEST_F(PushTest, ConcurrentPushesUseAtMostFourConnections) {
  const int kFolders = 10;
  for (int i = 0; i < kFolders; ++i) {
    box.Create("F" + std::to_string(i));
    box.Deliver("F" + std::to_string(i), TestMessage("c" + std::to_string(i)));
  }
  box.Mirror(*h.store, "acc");
  for (int i = 0; i < kFolders; ++i) {
    auto m = Stored("F" + std::to_string(i), "c" + std::to_string(i));
    // The task may run after this loop iteration has ended, so it captures its own copy of the
    // message.
    ASSERT_TRUE(
        h.engine->Spawn([e = h.engine, m](const Context&) { e->PushRemoteBatchFlags({m}, "\\Flagged", true); }));
  }
  Wait();
  EXPECT_LE(proxy.MostOpenAtOnce(), 4);
  // Each of these pushes opens its own connection, unlike the single marks above; the limit of
  // four makes them wait for a slot but does not merge them.
  EXPECT_EQ(proxy.Connections(), kFolders);
  for (int i = 0; i < kFolders; ++i) {
    auto flags = box.Flags("F" + std::to_string(i));
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_TRUE(flags.begin()->second.IsStarred);
  }
}

TEST_F(PushTest, MoveToFolderOrRoleAndSkips) {
  box.Create("Projects");
  for (const char* key : {"m1", "m2", "m3", "m4"}) box.Deliver("INBOX", TestMessage(key));
  box.Mirror(*h.store, "acc");
  // This account points at the same relay, so a connection opened on its behalf would be counted
  // too.
  models::MailAccount other = testing::PlainAccount("other", "other@example.org", proxy.port());
  ASSERT_TRUE(h.store->UpsertAccount(other));
  // The foreign folder is stored, so its ID is a known one and the move below has to fail on the
  // account it belongs to.
  ASSERT_TRUE(h.store->UpsertFolders(
      {{models::ids::FolderID("other", "Theirs"), "other", "Theirs", "Theirs", role::kCustom, 0, 0}}));

  h.engine->PushRemoteMove({Stored("INBOX", "m1")}, FolderID("Projects"), role::kCustom);
  EXPECT_EQ(box.Find("Projects", "m1").size(), 1u);
  // No folder id: the account's folder of the role.
  h.engine->PushRemoteMove({Stored("INBOX", "m2")}, "", role::kArchive);
  EXPECT_EQ(box.Find("Archive", "m2").size(), 1u);
  // Both moves below must be dropped before a connection is opened, so the count has to stay at
  // this value.
  int before = proxy.Connections();
  // Another account's custom folder names no folder of this account.
  h.engine->PushRemoteMove({Stored("INBOX", "m3")}, models::ids::FolderID("other", "Theirs"), role::kCustom);
  // Already there on the server (names compared ignoring case).
  h.engine->PushRemoteMove({Stored("INBOX", "m4")}, "", role::kInbox);
  EXPECT_EQ(proxy.Connections(), before);
  EXPECT_EQ(box.Find("INBOX", "m3").size(), 1u);
  EXPECT_EQ(box.Find("INBOX", "m4").size(), 1u);
  // The message comes from m3's move, whose target does not resolve within the account.
  EXPECT_TRUE(h.log->Has("move push: no folder of " + box.user())) << h.log->All();
}

TEST_F(PushTest, DeleteMovesToTrashAndExpungesOnlyOursThere) {
  // Keys starting with d go to the inbox, the others to Trash, since deleting works differently in
  // the two places.
  for (const char* key : {"d1", "t1", "t2"}) box.Deliver(key[0] == 'd' ? "INBOX" : "Trash", TestMessage(key));
  box.Mirror(*h.store, "acc");
  // Another client flagged t2 \Deleted and has not expunged it.
  {
    auto c = box.Connect();
    // This connection bypasses the relay, so its commands do not disturb the counts below.
    ASSERT_TRUE(c->Select("Trash"));
    ASSERT_TRUE(c->UIDStoreFlag(box.Find("Trash", "t2").at(0), "\\Deleted", true));
  }
  // Outside Trash a delete is a move, and the message stays recoverable on the server.
  h.engine->PushRemoteDelete({Stored("INBOX", "d1")});
  EXPECT_TRUE(box.Find("INBOX", "d1").empty());
  EXPECT_EQ(box.Find("Trash", "d1").size(), 1u);

  // Inside Trash a delete is final. It has to name the UID: a plain EXPUNGE would also remove t2,
  // which carries \Deleted from the other client.
  h.engine->PushRemoteDelete({Stored("Trash", "t1")});
  EXPECT_TRUE(box.Find("Trash", "t1").empty());
  EXPECT_EQ(box.Find("Trash", "t2").size(), 1u);  // not ours: still there
  EXPECT_EQ(proxy.CountLinesWith(" UID EXPUNGE "), 1);
  EXPECT_EQ(proxy.CountLinesWith(" UID MOVE "), 1);  // only d1's
}

TEST_F(PushTest, DeleteWithoutTrashFolderLeavesTheServerAlone) {
  box.Deliver("INBOX", TestMessage("n1"));
  // The last argument keeps Trash out of the mirrored folders, so the store knows none for this
  // account.
  box.Mirror(*h.store, "acc", {role::kTrash});
  h.engine->PushRemoteDelete({Stored("INBOX", "n1")});
  // The missing folder is noticed from the store, before the server is contacted.
  EXPECT_EQ(proxy.Connections(), 0);
  EXPECT_EQ(box.Find("INBOX", "n1").size(), 1u);
  EXPECT_TRUE(h.log->Has("has no trash folder")) << h.log->All();
}

TEST_F(PushTest, RestoreFindsTheMessageByItsMessageID) {
  for (const char* key : {"r1", "r2"}) box.Deliver("INBOX", TestMessage(key));
  box.Mirror(*h.store, "acc");
  // These snapshots keep the inbox folder and the UID the message has there. A move gives it a new
  // UID in the archive, so the snapshot's UID cannot be used to find it again.
  auto r1 = Stored("INBOX", "r1");
  auto r2 = Stored("INBOX", "r2");
  h.engine->PushRemoteMove({r1}, "", role::kArchive);
  ASSERT_EQ(box.Find("Archive", "r1").size(), 1u);
  // Undo: the snapshots as they were (in the inbox), now in the archive.
  h.engine->PushRemoteRestore({r1}, FolderID("Archive"), role::kArchive);
  EXPECT_EQ(box.Find("INBOX", "r1").size(), 1u);
  EXPECT_TRUE(box.Find("Archive", "r1").empty());
  // Not found where it is said to be: nothing moves.
  h.engine->PushRemoteRestore({r2}, FolderID("Archive"), role::kArchive);
  EXPECT_EQ(box.Find("INBOX", "r2").size(), 1u);
  // One search for each restore: r1's finds the message and leads to the move back, r2's finds
  // nothing and ends there.
  EXPECT_EQ(proxy.CountLinesWith("UID SEARCH HEADER \"Message-ID\""), 2);
}

TEST_F(PushTest, EmptyTrashExpungesTrashAndJunkOfEnabledAccounts) {
  box.Deliver("Trash", TestMessage("e1"));
  box.Deliver("Trash", TestMessage("e2"));
  box.Deliver("Junk", TestMessage("e3"));
  box.Deliver("INBOX", TestMessage("e4"));
  box.Mirror(*h.store, "acc");
  // A disabled account with a trash folder is not touched.
  DovecotMailbox off(dc, dc.NewUser("pw2"), "pw2");
  off.Deliver("Trash", TestMessage("x1"));
  auto disabled = testing::PlainAccount("off", off.user(), proxy.port());
  // Everything else about this account is ready for a push: its password is saved and its Trash is
  // mirrored. Only this flag keeps it from being emptied.
  disabled.IsEnabled = false;
  ASSERT_TRUE(h.store->UpsertAccount(disabled));
  ASSERT_TRUE(h.vault->SavePassword("off", "pw2"));
  off.Mirror(*h.store, "off");

  h.engine->PushRemoteEmptyTrash("");
  // Trash and Junk are emptied over the same connection, and the disabled account opens none.
  EXPECT_EQ(proxy.Connections(), 1);
  EXPECT_EQ(box.Count("Trash"), 0u);
  EXPECT_EQ(box.Count("Junk"), 0u);
  EXPECT_EQ(box.Count("INBOX"), 1u);
  EXPECT_EQ(off.Count("Trash"), 1u);
}

TEST_F(PushTest, ChangedUIDValidityMakesAPendingFlagPushDoNothing) {
  box.Deliver("INBOX", TestMessage("v1"));
  box.Mirror(*h.store, "acc");
  auto v1 = Stored("INBOX", "v1");
  // The value the store took from the server while mirroring; pushes compare it with the one the
  // server reports when the folder is selected.
  uint32_t stored = h.store->GetFolderUIDValidity(FolderID("INBOX")).value();
  std::string out;
  ASSERT_EQ(
      dc.Doveadm("mailbox update -u " + box.user() + " --uid-validity " + std::to_string(stored + 7) + " INBOX", &out),
      0)
      << out;
  // Flag pushes and moves both have to stop after the comparison; the zero counts below show that
  // neither sent its command.
  h.engine->PushRemoteBatchFlags({v1}, "\\Seen", true);
  h.engine->PushRemoteMove({v1}, "", role::kArchive);
  EXPECT_FALSE(box.Flags("INBOX").begin()->second.IsRead);
  EXPECT_EQ(box.Find("INBOX", "v1").size(), 1u);
  EXPECT_EQ(proxy.CountLinesWith(" UID STORE "), 0);
  EXPECT_EQ(proxy.CountLinesWith(" UID MOVE "), 0);
  EXPECT_TRUE(h.log->Has("UIDVALIDITY of INBOX changed from " + std::to_string(stored))) << h.log->All();
}

TEST_F(PushTest, MessageOfAnUnknownFolderIsNotPushedToTheInbox) {
  box.Deliver("INBOX", TestMessage("u1"));
  box.Mirror(*h.store, "acc");
  auto u1 = Stored("INBOX", "u1");
  // The same UID, said to be in a folder the store does not know.
  models::MailMessage ghost = u1;
  ghost.FolderID = FolderID("Gone");
  // The ID is rebuilt so that it agrees with the unknown folder, as a real record's would.
  ghost.ID = models::ids::MessageID(ghost.FolderID, ghost.UID);
  h.engine->PushRemoteBatchFlags({ghost}, "\\Seen", true);
  // The queued path is tried as well as the direct one; both have to refuse the message without
  // connecting.
  h.engine->SyncFlagRemote(ghost, "\\Flagged", true);
  Wait();
  EXPECT_EQ(proxy.Connections(), 0);
  EXPECT_FALSE(box.Flags("INBOX").begin()->second.IsRead);
  EXPECT_TRUE(h.log->Has("folder acc::Gone is not a stored folder")) << h.log->All();
}

TEST_F(PushTest, LocalMessagesAndMarkerLikeFolderNames) {
  box.Create("Local-Archive");
  box.Deliver("Local-Archive", TestMessage("la1"));
  box.Mirror(*h.store, "acc");
  auto la1 = Stored("Local-Archive", "la1");
  models::MailMessage sent_copy = la1;
  // Only the ID is changed. Folder and UID still match la1 on the server, so the ID alone must
  // tell the engine that this copy has no server message.
  sent_copy.ID = models::ids::LocalCopyID(la1.FolderID, "1a2b3c4d-0000");
  h.engine->PushRemoteBatchFlags({sent_copy}, "\\Seen", true);
  EXPECT_EQ(proxy.Connections(), 0);
  // A server message of a folder whose name starts like the marker is pushed.
  h.engine->PushRemoteBatchFlags({la1}, "\\Seen", true);
  // The counterpart: the folder ID of la1 resembles a local marker, so a loose prefix test would
  // wrongly leave this message out.
  EXPECT_TRUE(box.Flags("Local-Archive").begin()->second.IsRead);
}

// A connection that breaks in the middle of a batch: the slices left go out
// on a new connection; when that fails too, the push is logged with why.
TEST(PushReconnectTest, BrokenConnectionMidBatchResendsTheRest) {
  using S = corvane::testing::ScriptedServer;
  // Writes each UID out, as the engine does: set(1, 3) gives "1,2,3".
  auto set = [](uint32_t from, uint32_t to) {
    std::string out;
    for (uint32_t u = from; u <= to; ++u) out += (out.empty() ? "" : ",") + std::to_string(u);
    return out;
  };
  auto store_line = [&](const std::string& tag, uint32_t from, uint32_t to) {
    return tag + " UID STORE " + set(from, to) + " +FLAGS.SILENT (\\Seen)";
  };
  // Puts the greeting and the login in front of a script. The login uses tag U0001, so the
  // remaining steps start at U0002, and tags start again on each connection.
  auto signed_in = [](std::vector<S::Step> rest) {
    std::vector<S::Step> steps = {S::Send("* OK ready\r\n"), S::Expect(R"(U0001 LOGIN "me@example.org" "pw")"),
                                  S::Send("U0001 OK\r\n")};
    steps.insert(steps.end(), rest.begin(), rest.end());
    return steps;
  };
  // UIDVALIDITY 42 equals the value put in the store below; with another one the push would stop
  // before its first STORE.
  const std::string selected = "* OK [UIDVALIDITY 42] ok\r\nU0002 OK [READ-WRITE] done\r\n";
  struct Row {
    const char* name;
    std::vector<std::vector<S::Step>> connections;
    // In both rows the first connection confirms 1 to 100 and closes after receiving 101 to 200
    // without an answer. That slice counts as not stored and goes out again, which does no harm
    // since adding a flag twice has the same result. If the second login is refused, 101 to 250
    // remain, hence "150 of 250".
    std::string logged;
  } rows[] = {
      {"resent on a new connection",
       {signed_in({S::Expect(R"(U0002 SELECT "INBOX")"), S::Send(selected), S::Expect(store_line("U0003", 1, 100)),
                   S::Send("U0003 OK\r\n"), S::Expect(store_line("U0004", 101, 200)), S::Close()}),
        signed_in({S::Expect(R"(U0002 SELECT "INBOX")"), S::Send(selected), S::Expect(store_line("U0003", 101, 200)),
                   S::Send("U0003 OK\r\n"), S::Expect(store_line("U0004", 201, 250)), S::Send("U0004 OK\r\n"),
                   S::Expect("U0005 LOGOUT"), S::Send("* BYE\r\nU0005 OK\r\n")})},
       ""},
      {"the new connection is refused",
       {signed_in({S::Expect(R"(U0002 SELECT "INBOX")"), S::Send(selected), S::Expect(store_line("U0003", 1, 100)),
                   S::Send("U0003 OK\r\n"), S::Expect(store_line("U0004", 101, 200)), S::Close()}),
        {S::Send("* OK ready\r\n"), S::Expect(R"(U0001 LOGIN "me@example.org" "pw")"),
         S::Send("U0001 NO [UNAVAILABLE] Try later\r\n")}},
       "set \\Seen on 250 message(s) in INBOX of me@example.org: 150 of 250 UID(s) not stored: reconnect: IMAP 错误: "
       "NO "
       "[UNAVAILABLE] Try later"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto server = S::Several(r.connections);
    EngineHarness h;
    auto account = testing::PlainAccount("acc", "me@example.org", server->port());
    ASSERT_TRUE(h.store->UpsertAccount(account));
    ASSERT_TRUE(h.vault->SavePassword("acc", "pw"));
    models::MailFolder inbox{models::ids::FolderID("acc", "INBOX"), "acc", "INBOX", "INBOX", role::kInbox, 0, 0};
    ASSERT_TRUE(h.store->UpsertFolders({inbox}));
    ASSERT_TRUE(h.store->SetFolderUIDValidity(inbox.ID, 42));
    std::vector<models::MailMessage> messages;
    // Ascending UIDs from 1 to 250, because the script expects the slices in exactly this order.
    for (uint32_t uid = 1; uid <= 250; ++uid) {
      models::MailMessage m;
      m.ID = models::ids::MessageID(inbox.ID, uid);
      m.AccountID = "acc";
      m.FolderID = inbox.ID;
      m.FolderRole = inbox.Role;
      m.UID = uid;
      messages.push_back(m);
    }
    h.engine->PushRemoteBatchFlags(messages, "\\Seen", true);
    EXPECT_EQ(server->Finish(), "");
    // Each log entry ends with a line break, which is added to the expected text here.
    EXPECT_EQ(h.log->All(), r.logged.empty() ? "" : r.logged + "\n");
  }
}

// Reuses the fixture and its lookup helpers for calls that change folders instead of messages.
class FolderTest : public PushTest {};

TEST_F(FolderTest, CreateCJKNameInModifiedUTF7) {
  const std::string name = "项目 & 计划";
  // The blanks around the name have to be trimmed before it is encoded and sent.
  auto folder = h.engine->CreateFolder({}, account, "  " + name + " ");
  ASSERT_TRUE(folder) << folder.error().Text();
  std::string server_name = protocols::imap::ModifiedUTF7Encode(name);
  // The encoded name serves as the server's name and as the base of the ID, while the readable one
  // is kept only for display. Mixing them up would make later lookups by folder ID fail.
  EXPECT_EQ(folder->IMAPName, server_name);
  EXPECT_EQ(folder->DisplayName, name);
  EXPECT_EQ(folder->Role, role::kCustom);
  EXPECT_EQ(folder->ID, FolderID(server_name));
  auto names = box.MailboxNames();
  EXPECT_NE(std::find(names.begin(), names.end(), server_name), names.end());
  // The folder has to be in the store right after the call, without waiting for a sync.
  auto stored = h.store->FetchFolders().value();
  auto it = std::find_if(stored.begin(), stored.end(), [&](const auto& f) { return f.ID == folder->ID; });
  ASSERT_NE(it, stored.end());
  EXPECT_EQ(it->DisplayName, name);
}

TEST_F(FolderTest, ExistingOrBlankNameChangesNothing) {
  ASSERT_TRUE(h.engine->CreateFolder({}, account, "Reports"));
  size_t folders = h.store->FetchFolders().value().size();
  auto again = h.engine->CreateFolder({}, account, "Reports");
  ASSERT_FALSE(again);
  // The server's status line, with the timings Dovecot appends.
  EXPECT_TRUE(again.error().Text().starts_with("IMAP 错误: NO [ALREADYEXISTS] Mailbox already exists"))
      << again.error().Text();
  EXPECT_EQ(h.store->FetchFolders().value().size(), folders);

  int connections = proxy.Connections();
  // The name is blank once spaces and tabs are trimmed, and it is rejected before a connection is
  // opened, for create and rename alike.
  for (const char* blank : {"", "   ", "\t"}) {
    auto none = h.engine->CreateFolder({}, account, blank);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().Text(), "folder name cannot be empty");
    auto renamed = h.engine->RenameFolder({}, account, h.store->FetchFolders().value().front(), blank);
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().Text(), "folder name cannot be empty");
  }
  EXPECT_EQ(proxy.Connections(), connections);
}

TEST_F(FolderTest, RenameKeepsMessageIdentifiersAndDeleteRemovesAll) {
  box.Create("Old");
  box.Deliver("Old", TestMessage("k1"));
  box.Mirror(*h.store, "acc");
  auto before = Stored("Old", "k1");
  auto listed = h.store->FetchFolders().value();
  models::MailFolder old =
      *std::find_if(listed.begin(), listed.end(), [](const auto& f) { return f.IMAPName == "Old"; });
  ASSERT_TRUE(h.engine->RenameFolder({}, account, old, "Neu 新"));
  std::string server_name = protocols::imap::ModifiedUTF7Encode("Neu 新");
  // Looking the message up under the new name shows that the rename moved the stored messages to
  // the new folder ID.
  auto after = Stored(server_name, "k1");
  // The message keeps the ID built from "Old", so after a rename an ID can no longer be rebuilt
  // from the folder ID and the UID.
  EXPECT_EQ(after.ID, before.ID);
  EXPECT_EQ(after.FolderID, FolderID(server_name));
  auto names = box.MailboxNames();
  EXPECT_NE(std::find(names.begin(), names.end(), server_name), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "Old"), names.end());

  auto folders = h.store->FetchFolders().value();
  // The record is read again because `old` still carries the former name and ID, which the server
  // no longer knows.
  auto renamed =
      *std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.IMAPName == server_name; });
  ASSERT_TRUE(h.engine->DeleteFolder({}, account, renamed));
  names = box.MailboxNames();
  EXPECT_EQ(std::find(names.begin(), names.end(), server_name), names.end());
  // The lookup itself succeeds and reports no message: deleting the folder also removed its
  // messages from the store.
  EXPECT_TRUE(h.store->FetchMessageDetail(after.ID).value() == std::nullopt);

  // A server refusal leaves the store as it was.
  auto gone = h.engine->DeleteFolder({}, account, renamed);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().Text().starts_with("IMAP 错误: NO")) << gone.error().Text();
}

TEST_F(FolderTest, DemoAccountTouchesOnlyTheStore) {
  // The port is the relay's, so any attempt to reach a server for this account would show up in
  // the count.
  auto demo = testing::PlainAccount("demo", "demo@example.org", proxy.port());
  demo.IsDemo = true;
  ASSERT_TRUE(h.store->UpsertAccount(demo));
  auto folder = h.engine->CreateFolder({}, demo, "Local");
  ASSERT_TRUE(folder) << folder.error().Text();
  ASSERT_TRUE(h.engine->RenameFolder({}, demo, *folder, "Local 2"));
  // The record from CreateFolder still describes the old name, so the test sets the ID and the
  // server name to their values after the rename before deleting.
  auto renamed = *folder;
  renamed.ID = models::ids::FolderID("demo", "Local 2");
  renamed.IMAPName = "Local 2";
  ASSERT_TRUE(h.engine->DeleteFolder({}, demo, renamed));
  EXPECT_EQ(proxy.Connections(), 0);
}

}  // namespace
}  // namespace corvane::services
