// Mail rules at work against Dovecot: on an incoming chunk (changed before
// it is stored, then pushed) and over the stored inbox on request.
#include <gtest/gtest.h>

#include "models/ids.h"
#include "services/sync/dovecot_mailbox.h"

namespace corvane::services {
namespace {

using namespace std::chrono_literals;
using testing::DovecotMailbox;
using testing::EngineHarness;
using testing::TestMessage;
namespace role = models::folder_role;
namespace act = models::rule_action;

// Checks each rule on two sides, the stored row and the copy on the server. A test delivers mail,
// mirrors the mailbox into the store and adds rules. It then either passes an IncomingChunk
// through RunChunk or asks the engine for RunRulesNow. The relay's counters see only the engine's
// connections, because box connects past it, so they show how much a rule really sent. Server
// checks have to come after WaitForBackgroundWork, since the pushes run in the background.
class RulesTest : public testing::DovecotEngineTest {
 protected:
  // Ages count back from one fixed time, so a larger age_seconds means an older rule: 3600 gives
  // 1699996400. Tests about precedence must pass different ages, because two default rules get the
  // same creation time. AccountID stays empty, which leaves the rule open to mail of any account.
  void AddRule(const std::string& id, const std::string& keyword, const std::string& action,
               const std::string& target = "", int age_seconds = 0) {
    models::MailRule r;
    r.ID = id;
    r.Name = id;
    r.IsEnabled = true;
    r.MatchField = models::rule_field::kSubject;
    r.MatchKeyword = keyword;
    r.Action = action;
    r.TargetFolderID = target;
    r.CreatedAt = Time::FromUnix(1700000000 - age_seconds);
    ASSERT_TRUE(h.store->UpsertRule(r));
  }
  // The inbox messages the server holds and the store does not, as the
  // synchronisation's header pass hands them over.
  std::vector<models::MailMessage> IncomingChunk() {
    auto c = box.Connect();
    // EXAMINE opens the mailbox read-only, so reading the headers here cannot alter the flags that
    // tests check later.
    EXPECT_TRUE(c && c->Examine("INBOX"));
    auto uids = c->UIDSearchAll();
    auto fetched = c->UIDFetchHeaders(*uids);
    std::vector<models::MailMessage> chunk;
    for (const auto& raw : fetched.messages) {
      models::MailMessage m;
      // The id comes from folder and UID, and tests use it to find the row after the rules ran. It
      // stays the same when a rule changes FolderID or sets UID to 0.
      m.ID = models::ids::MessageID(FolderID("INBOX"), raw.UID);
      m.AccountID = "acc";
      m.FolderID = FolderID("INBOX");
      m.FolderRole = role::kInbox;
      m.UID = raw.UID;
      m.MessageIDHeader = DovecotMailbox::Header(raw.Raw, "Message-ID");
      m.Subject = DovecotMailbox::Header(raw.Raw, "Subject");
      chunk.push_back(std::move(m));
    }
    return chunk;
  }
  // What the chunk loop does: rules, store, pushes.
  void RunChunk(std::vector<models::MailMessage> chunk) {
    auto rules = h.store->FetchRules().value();
    auto folders = h.store->FetchFolders().value();
    // The rules edit the chunk in place, so they must run before the upsert, or the rows would be
    // stored in their old folder. The pushes start only once the rows exist. The chunk was passed
    // by value, so the caller's copy still shows the messages as they arrived.
    auto pushes = h.Internal().ApplyRulesToChunk(chunk, rules, folders);
    ASSERT_TRUE(h.store->UpsertMessages(chunk));
    h.Internal().StartRulePushes(std::move(pushes));
    ASSERT_TRUE(h.engine->WaitForBackgroundWork(30s));
  }
  std::optional<models::MailMessage> StoredByID(const std::string& id) {
    return h.store->FetchMessageDetail(id).value();
  }
};

// Both rules match "Invoice 42" although the keyword is lower case, and both take effect because
// only one of them moves the message. "Hello" is the control that must stay in the inbox.
TEST_F(RulesTest, StarAndArchiveAnIncomingMessage) {
  box.Deliver("INBOX", TestMessage("i1", "Invoice 42"));
  box.Deliver("INBOX", TestMessage("i2", "Hello"));
  box.Mirror(*h.store, "acc", {}, false);
  auto chunk = IncomingChunk();
  AddRule("star", "invoice", act::kStar);
  AddRule("archive", "invoice", act::kArchive, "", 10);
  RunChunk(chunk);

  auto i1 = StoredByID(chunk[0].ID);
  ASSERT_TRUE(i1);
  EXPECT_TRUE(i1->IsStarred);
  EXPECT_EQ(i1->FolderID, FolderID("Archive"));
  EXPECT_EQ(i1->FolderRole, role::kArchive);
  EXPECT_EQ(i1->UID, 0u);  // a placeholder until the archive's copy arrives
  EXPECT_EQ(StoredByID(chunk[1].ID)->FolderID, FolderID("INBOX"));

  auto archived = box.Find("Archive", "i1");
  ASSERT_EQ(archived.size(), 1u);
  // The flag is read from the Archive copy, so the star has to survive the move and not just be
  // set in the inbox.
  EXPECT_TRUE(box.Flags("Archive")[archived[0]].IsStarred);
  EXPECT_EQ(box.Find("INBOX", "i2").size(), 1u);
}

// The newer rule is added first and the older one second, with creation times 1700000000 and
// 1699996400. The empty Lists folder shows that the losing move is never sent.
TEST_F(RulesTest, TheOlderOfTwoMoveRulesWins) {
  for (const char* name : {"Lists", "Old"}) box.Create(name);
  box.Deliver("INBOX", TestMessage("w1", "Weekly digest"));
  box.Mirror(*h.store, "acc", {}, false);
  auto chunk = IncomingChunk();
  AddRule("newer", "digest", act::kMoveToFolder, FolderID("Lists"));
  AddRule("older", "digest", act::kMoveToFolder, FolderID("Old"), 3600);
  RunChunk(chunk);
  EXPECT_EQ(StoredByID(chunk[0].ID)->FolderID, FolderID("Old"));
  EXPECT_EQ(box.Find("Old", "w1").size(), 1u);
  EXPECT_TRUE(box.Find("Lists", "w1").empty());
}

TEST_F(RulesTest, DeleteWithoutATrashFolderOnlyMarksTheRole) {
  box.Deliver("INBOX", TestMessage("x1", "Spam offer"));
  box.Mirror(*h.store, "acc", {role::kTrash}, false);
  auto chunk = IncomingChunk();
  AddRule("delete", "spam", act::kDelete);
  RunChunk(chunk);
  auto x1 = StoredByID(chunk[0].ID);
  EXPECT_EQ(x1->FolderID, FolderID("INBOX"));
  EXPECT_EQ(x1->FolderRole, role::kTrash);
  EXPECT_EQ(x1->UID, 0u);
  // With no target folder there is nothing to send: the engine does not even connect, and the
  // server's copy stays in the inbox while the stored row already carries the trash role.
  EXPECT_EQ(proxy.Connections(), 0);
  EXPECT_EQ(box.Find("INBOX", "x1").size(), 1u);
}

TEST_F(RulesTest, MovesOfAChunkShareOneConnectionPerTarget) {
  box.Create("Receipts");
  for (int i = 1; i <= 3; ++i)
    box.Deliver("INBOX", TestMessage("g" + std::to_string(i), "Receipt " + std::to_string(i)));
  box.Mirror(*h.store, "acc", {}, false);
  auto chunk = IncomingChunk();
  AddRule("receipts", "receipt", act::kMoveToFolder, FolderID("Receipts"));
  RunChunk(chunk);
  EXPECT_EQ(box.Count("Receipts"), 3u);
  EXPECT_EQ(proxy.Connections(), 1);
  // Three messages with one target become a single UID MOVE over one connection. A push per
  // message would give three.
  EXPECT_EQ(proxy.CountLinesWith(" UID MOVE "), 1);
}

TEST_F(RulesTest, RunRulesNowCountsOnlyChangedMail) {
  for (const char* key : {"n1", "n2", "n3"}) box.Deliver("INBOX", TestMessage(key, std::string("Newsletter ") + key));
  box.Deliver("INBOX", TestMessage("n4", "Personal"));
  box.Mirror(*h.store, "acc");
  // n3 is read already: the rule changes nothing there.
  store::MessageQuery q;
  q.FolderID = FolderID("INBOX");
  auto inbox = h.store->QueryMessages(q).value();
  for (const auto& m : inbox) {
    if (m.MessageIDHeader == "<n3@example.com>") {
      // Only the stored row becomes read, while the server still has n3 unread. Its server flag at
      // the end therefore tells whether the engine pushed a message that the rule did not change.
      ASSERT_TRUE(h.store->UpdateMessageRead(m.ID, true));
    }
  }
  AddRule("read", "newsletter", act::kMarkRead);
  auto changed = h.engine->RunRulesNow();
  ASSERT_TRUE(changed) << changed.error().Text();
  // n1 and n2 change, n3 matches but is already read, and n4 does not match, which gives 2. Both
  // changes then travel in one UID STORE.
  EXPECT_EQ(*changed, 2);
  ASSERT_TRUE(h.engine->WaitForBackgroundWork(30s));
  auto flags = box.Flags("INBOX");
  EXPECT_TRUE(flags[box.Find("INBOX", "n1").at(0)].IsRead);
  EXPECT_TRUE(flags[box.Find("INBOX", "n2").at(0)].IsRead);
  EXPECT_FALSE(flags[box.Find("INBOX", "n3").at(0)].IsRead);  // read only in the store
  EXPECT_FALSE(flags[box.Find("INBOX", "n4").at(0)].IsRead);
  EXPECT_EQ(proxy.CountLinesWith(" UID STORE "), 1);

  // A second run finds nothing left to change.
  EXPECT_EQ(h.engine->RunRulesNow().value(), 0);
}

// The target exists in the store but belongs to another account. The rule must then do nothing
// except log the reason: no count, no connection, and no fallback to this account's own custom
// folder.
TEST_F(RulesTest, MoveToAnotherAccountsFolderIsSkipped) {
  auto other = testing::PlainAccount("other", "other@example.org", proxy.port());
  ASSERT_TRUE(h.store->UpsertAccount(other));
  std::string theirs = models::ids::FolderID("other", "Projects");
  ASSERT_TRUE(h.store->UpsertFolders({{theirs, "other", "Projects", "Projects", role::kCustom, 0, 0}}));
  box.Create("Mine");  // a custom folder of this account
  box.Deliver("INBOX", TestMessage("o1", "Project update"));
  box.Mirror(*h.store, "acc");
  AddRule("cross", "project", act::kMoveToFolder, theirs);
  EXPECT_EQ(h.engine->RunRulesNow().value(), 0);
  ASSERT_TRUE(h.engine->WaitForBackgroundWork(30s));
  EXPECT_EQ(proxy.Connections(), 0);
  EXPECT_EQ(box.Find("INBOX", "o1").size(), 1u);
  EXPECT_TRUE(box.Find("Mine", "o1").empty());
  EXPECT_TRUE(h.log->Has("target folder " + theirs + " belongs to account other")) << h.log->All();
}

// A closed store makes reading fail, and the caller must get that error rather than a count of 0,
// which would look like a run that found nothing to change.
TEST_F(RulesTest, RunRulesNowErrorsOnlyForUnreadableRulesOrMessages) {
  ASSERT_TRUE(h.store->Close());
  auto run = h.engine->RunRulesNow();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().Text(), "数据库未打开");
}

}  // namespace
}  // namespace corvane::services
