// The engine's pure parts and its concurrency pieces, without servers: the
// gate, the task group, error and account classification, push planning,
// rule application and the event payload.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "models/ids.h"
#include "services/sync/auth_errors.h"
#include "services/sync/engine.h"
#include "services/sync/gate.h"
#include "services/sync/microsoft.h"
#include "services/sync/push_plan.h"
#include "services/sync/rules.h"
#include "services/sync/task_group.h"

namespace corvane::services {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace role = models::folder_role;

// A gate with one place makes the second thread block in Acquire until the first hold is released.
// The thread reports the moment it got in through a promise, so the test can check both that it
// waited and that it was let in afterwards.
TEST(GateTest, SecondTakerWaitsForTheRelease) {
  auto gate = CountingGate::New(1);
  auto first = gate->Acquire({});
  ASSERT_TRUE(first);
  std::promise<Clock::time_point> got;
  std::thread second([&] {
    auto hold = gate->Acquire({});
    EXPECT_TRUE(hold);
    got.set_value(Clock::now());
  });
  auto future = got.get_future();
  // A timeout is the expected result here: after 100 ms the second thread must still be waiting.
  EXPECT_EQ(future.wait_for(100ms), std::future_status::timeout);
  // The time is taken before Release, because the waiting thread may get in before Release
  // returns. Taken afterwards, the comparison below could fail by chance.
  auto released = Clock::now();
  first->Release();
  first->Release();  // a second release frees nothing more
  EXPECT_GE(future.get(), released);
  second.join();
  // The thread's hold ends with its lambda, so after the join the place is free again. The count
  // must be exactly 1; a double release that counted twice would leave 2.
  EXPECT_EQ(gate->FreePlaces(), 1);
}

// The only place is held by this same thread, so nothing but the 80 ms deadline can end the second
// Acquire. The error must name the cause: deadline exceeded in the first half, cancelled in the
// second.
TEST(GateTest, ContextEndsTheWait) {
  auto gate = CountingGate::New(1);
  auto held = gate->Acquire({});
  ASSERT_TRUE(held);
  auto deadline = Context::WithTimeout({}, 80ms);
  auto start = Clock::now();
  auto waited = gate->Acquire(deadline.ctx);
  ASSERT_FALSE(waited);
  EXPECT_TRUE(waited.error().Is(ErrDeadlineExceeded()));
  // The lower bound is 5 ms under the deadline, because the deadline starts running before the
  // start time is taken.
  EXPECT_GE(Clock::now() - start, 75ms);

  // A caller that already gave up gets nothing, even from a free gate.
  held->Release();
  auto cancelled = Context::WithCancel({});
  cancelled.cancel();
  auto late = gate->Acquire(cancelled.ctx);
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().Is(ErrCanceled()));
  // The refused call must not have used up the place it could have had.
  EXPECT_EQ(gate->FreePlaces(), 1);
  deadline.cancel();
}

// HandOff moves the duty to free a place from the hold to a callback. Whether the callback runs
// once, twice or not at all, the place must come back exactly once, or the gate would slowly lose
// places or admit too many.
TEST(GateTest, HandedOffPlaceIsFreedExactlyOnce) {
  auto gate = CountingGate::New(2);
  {
    auto hold = gate->Acquire({});
    ASSERT_TRUE(hold);
    auto on_close = hold->HandOff();
    EXPECT_FALSE(hold->Held());
    hold->Release();  // nothing left to free
    // One of the two places is still taken: Release on a hold that was handed off must not free
    // what the callback now owns.
    EXPECT_EQ(gate->FreePlaces(), 1);
    on_close();
    on_close();
    EXPECT_EQ(gate->FreePlaces(), 2);
  }
  {
    // A callback that never runs frees the place when it goes.
    auto hold = gate->Acquire({});
    ASSERT_TRUE(hold);
    { auto never_called = hold->HandOff(); }
    EXPECT_EQ(gate->FreePlaces(), 2);
  }
  {
    auto a = gate->Acquire({});
    auto b = gate->Acquire({});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(gate->FreePlaces(), 0);
    *a = std::move(*b);  // a's place is freed, b's now held by a
    // Both places were taken. The assignment frees a's old place and passes b's to a, so one is
    // free. When the block ends, b has nothing left to free and the count returns to 2, not 3.
    EXPECT_EQ(gate->FreePlaces(), 1);
  }
  EXPECT_EQ(gate->FreePlaces(), 2);
}

// Each task waits on its context alone, so all three can end only if StopAndJoin cancels that
// context. Once stopped, the group stays closed, and Spawn reports this by returning false.
TEST(TaskGroupTest, StopEndsWaitsAndRefusesNewTasks) {
  TaskGroup group;
  std::atomic<int> ended{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(group.Spawn([&](const Context& ctx) {
      ctx.Wait();
      ++ended;
    }));
  }
  EXPECT_TRUE(group.StopAndJoin(5s));
  EXPECT_EQ(ended.load(), 3);
  EXPECT_EQ(group.Running(), 0u);
  EXPECT_FALSE(group.Spawn([](const Context&) {}));
}

// StopAndJoin gives up after its limit and returns false while the task still runs. The group is
// then destroyed at the end of the block, before the task is released. A destructor that waited
// for the task would hang here, because release is set only after the block.
TEST(TaskGroupTest, BoundedJoinLeavesAStuckTaskSafe) {
  // The task blocks on something its context cannot end; it holds what it
  // uses, so the group may go before it returns.
  auto release = std::make_shared<std::promise<void>>();
  auto finished = std::make_shared<std::promise<void>>();
  auto data = std::make_shared<int>(7);
  {
    TaskGroup group;
    std::shared_future<void> gate = release->get_future().share();
    // The lambda takes copies of the shared future and the shared pointers, so it needs neither
    // the group nor this block's locals when it finally wakes.
    ASSERT_TRUE(group.Spawn([gate, finished, data](const Context&) {
      gate.wait();
      *data += 1;
      finished->set_value();
    }));
    auto start = Clock::now();
    EXPECT_FALSE(group.StopAndJoin(100ms));
    EXPECT_LT(Clock::now() - start, 2s);
  }
  release->set_value();
  EXPECT_EQ(finished->get_future().wait_for(5s), std::future_status::ready);
  // 7 + 1 shows that the task ran to its end after the group was gone. The finished promise is set
  // after the addition, so waiting for it makes this read free of a race.
  EXPECT_EQ(*data, 8);
}

// The task owns the object that owns its group, so dropping that reference can destroy the group
// on the task's own thread. A plain join there would have the thread wait for itself.
TEST(TaskGroupTest, TaskThatDropsTheOwnerDoesNotJoinItself) {
  struct Owner {
    TaskGroup group;
  };
  auto owner = std::make_shared<Owner>();
  std::promise<void> done;
  std::weak_ptr<Owner> weak = owner;
  ASSERT_TRUE(owner->group.Spawn([held = owner, &done](const Context&) mutable {
    // The lambda is mutable so that it can drop its captured pointer. What follows uses only done,
    // which lives in the test and not in the group.
    held.reset();  // the last reference: the group stops on this thread
    done.set_value();
  }));
  owner.reset();
  EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  // The promise can be set before this thread sees the owner gone, so the test polls for up to 5
  // seconds (500 times 10 ms). The weak pointer watches the owner without keeping it alive.
  for (int i = 0; i < 500 && !weak.expired(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(weak.expired());
}

// Unlike StopAndJoin, WaitIdle only watches. When its 50 ms run out the task keeps running, and
// even after a successful wait the group still accepts new tasks.
TEST(TaskGroupTest, WaitIdleStopsNothing) {
  TaskGroup group;
  std::promise<void> go;
  std::shared_future<void> f = go.get_future().share();
  ASSERT_TRUE(group.Spawn([f](const Context&) { f.wait(); }));
  EXPECT_FALSE(group.WaitIdle(50ms));
  go.set_value();
  EXPECT_TRUE(group.WaitIdle(5s));
  EXPECT_TRUE(group.Spawn([](const Context&) {}));
}

// The pause must last its full length when the context has no deadline, and end early with the
// context's error when it has one. The second call asks for 10 s under a 40 ms deadline, so the 2
// s bound leaves room for a slow machine and still proves it was cut short.
TEST(SleepTest, FullPauseOrTheContextsError) {
  auto start = Clock::now();
  EXPECT_TRUE(detail::sleepWithContext({}, 60ms));
  EXPECT_GE(Clock::now() - start, 60ms);
  auto ctx = Context::WithTimeout({}, 40ms);
  start = Clock::now();
  auto st = detail::sleepWithContext(ctx.ctx, 10s);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrDeadlineExceeded()));
  EXPECT_LT(Clock::now() - start, 2s);
  ctx.cancel();
}

// The two rows with [AUTHENTICATIONFAILED] show that this code alone does not make an error
// retryable: the XOAUTH2 text does, while "Invalid credentials" does not. Likewise "connection Not
// Connected" is enough for a retry, whatever its case, but not for the Outlook check, which is the
// narrower of the two.
TEST(AuthErrorTest, RetryableAndNotConnectedTexts) {
  struct Row {
    const char* text;
    bool retryable;
    bool not_connected;
  } rows[] = {
      {"XOAUTH2 认证失败（请在账号设置中重新授权登录）: NO [AUTHENTICATIONFAILED] Authentication failed.", true, false},
      {"Outlook / Microsoft 365 服务器临时拒绝连接（NO User is authenticated but not connected.），请稍后重试", true,
       true},
      {"SMTP 登录认证失败: 535 5.7.3 Authentication unsuccessful", true, false},
      {"IMAP 错误: NO AUTHENTICATE failed", true, false},
      {"connection Not Connected", true, false},
      {"IMAP 错误: NO [AUTHENTICATIONFAILED] Invalid credentials", false, false},
      {"连接 IMAP 服务器 127.0.0.1:1 失败: connection refused", false, false},
  };
  for (const auto& r : rows) {
    Error err(r.text);
    EXPECT_EQ(IsRetryableXOAuth2Error(err), r.retryable) << r.text;
    EXPECT_EQ(detail::isOutlookNotConnectedError(err), r.not_connected) << r.text;
  }
  // A status that carries no error must not ask for a retry.
  EXPECT_FALSE(IsRetryableXOAuth2Error(Status()));
}

// Either the provider or the host is enough: " Outlook " counts even with an unrelated host, and a
// "custom" provider counts by its host. Spaces around the text and letter case do not matter. The
// provider has to match as a whole, so "microsoftish" is not accepted.
TEST(MicrosoftAccountTest, ByProviderOrHost) {
  struct Row {
    const char* provider;
    const char* host;
    bool microsoft;
  } rows[] = {
      {" Outlook ", "imap.example.com", true},
      {"office365", "", true},
      {"LIVE", "", true},
      {"custom", " IMAP-MAIL.Outlook.com ", true},
      {"custom", "outlook.office365.com", true},
      {"", "imap.hotmail.com", true},
      {"gmail", "imap.gmail.com", false},
      {"custom", "imap.example.com", false},
      {"microsoftish", "imap.example.com", false},
  };
  for (const auto& r : rows) {
    models::MailAccount a;
    a.ProviderID = r.provider;
    a.IMAPHost = r.host;
    EXPECT_EQ(IsMicrosoftIMAPAccount(a), r.microsoft) << r.provider << " / " << r.host;
  }
}

models::MailAccount Acct(const std::string& id, bool demo = false) {
  models::MailAccount a;
  a.ID = id;
  a.EmailAddress = id + "@example.org";
  a.IsEnabled = true;
  a.IsDemo = demo;
  return a;
}

// The id is the account and the name joined by "::", as in "a::INBOX". The tests write such ids
// out as literals.
models::MailFolder Fold(const std::string& account, const std::string& name, const std::string& r) {
  return {models::ids::FolderID(account, name), account, name, name, r, 0, 0};
}

// Without an explicit id the message gets the one derived from folder and UID, such as
// "a::Vanished::8". Passing an id gives a message the form of a local copy or a draft, while its
// UID stays independent.
models::MailMessage Msg(const models::MailFolder& f, uint32_t uid, const std::string& id = "") {
  models::MailMessage m;
  m.ID = id.empty() ? models::ids::MessageID(f.ID, uid) : id;
  m.AccountID = f.AccountID;
  m.FolderID = f.ID;
  m.FolderRole = f.Role;
  m.UID = uid;
  return m;
}

// The accounts differ on purpose: a has a trash folder but none with the archive role, since its
// "Local-Archive" is custom, and b has an archive but no trash. Lookups by role can therefore both
// succeed and fail.
class PushPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in.accounts = {Acct("a"), Acct("b"), Acct("demo", true)};
    in.folders = {Fold("a", "INBOX", role::kInbox),   Fold("a", "Local-Archive", role::kCustom),
                  Fold("a", "Trash", role::kTrash),   Fold("a", "Projects", role::kCustom),
                  Fold("b", "INBOX", role::kInbox),   Fold("b", "Archive", role::kArchive),
                  Fold("demo", "INBOX", role::kInbox)};
  }
  // The lookup result is dereferenced unchecked, so pass only ids listed in SetUp. Messages in
  // unknown folders are built with Fold instead.
  const models::MailFolder& F(const std::string& id) { return *in.Folder(id); }
  PushInputs in;
};

// A "local-" or "draft-" marker counts only directly after the folder's part of the id. So
// "a::INBOX::draft-1a2b3c4d" stays out, while "a::INBOX::4::draft-x" and mail in
// "a::Local-Archive" take part. UID 0 stays out because it names no message on the server.
TEST_F(PushPlanTest, WhichMessagesTakePart) {
  struct Row {
    const char* name;
    models::MailMessage msg;
    bool takes_part;
  } rows[] = {
      {"server message", Msg(F("a::INBOX"), 5), true},
      {"folder named like a marker", Msg(F("a::Local-Archive"), 3), true},
      {"id holding a marker later", Msg(F("a::INBOX"), 4, "a::INBOX::4::draft-x"), true},
      {"local sent copy", Msg(F("a::INBOX"), 9, "a::INBOX::local-1a2b3c4d"), false},
      {"draft", Msg(F("a::INBOX"), 9, "a::INBOX::draft-1a2b3c4d"), false},
      {"moved locally (UID 0)", Msg(F("a::INBOX"), 0), false},
      {"demo account", Msg(F("demo::INBOX"), 1), false},
      {"unknown account",
       [] {
         auto m = Msg(Fold("gone", "INBOX", role::kInbox), 1);
         return m;
       }(),
       false},
  };
  for (const auto& r : rows) EXPECT_EQ(TakesPartInPush(r.msg, in), r.takes_part) << r.name;
}

TEST_F(PushPlanTest, GroupsByAccountAndFolderAndSkipsUnknownFolders) {
  auto orphan = Msg(Fold("a", "Vanished", role::kCustom), 8);
  auto foreign = Msg(F("a::INBOX"), 2);
  // The folder is stored, but under account b, while the message belongs to a. It must be skipped
  // like the orphan; otherwise its UID would be used in a mailbox it does not come from.
  foreign.FolderID = "b::Archive";  // a folder of another account
  std::vector<models::MailMessage> messages = {Msg(F("a::INBOX"), 5), Msg(F("b::INBOX"), 1), orphan,
                                               Msg(F("a::INBOX"), 3), Msg(F("a::INBOX"), 5), foreign,
                                               Msg(F("a::Trash"), 4)};
  auto plan = GroupForPush(messages, in, false);
  ASSERT_EQ(plan.groups.size(), 3u);
  EXPECT_EQ(plan.groups[0].folder_id, "a::INBOX");
  EXPECT_EQ(plan.groups[0].source_name, "INBOX");
  // Groups and UIDs keep the order of first appearance, so 5, 3, 5 becomes 5, 3: the repeated
  // message is sent once and the list is not sorted.
  EXPECT_EQ(plan.groups[0].uids, (std::vector<uint32_t>{5, 3}));
  EXPECT_EQ(plan.groups[1].account.ID, "b");
  EXPECT_EQ(plan.groups[2].source_name, "Trash");
  ASSERT_EQ(plan.skipped.size(), 2u);
  EXPECT_EQ(plan.skipped[0], "message a::Vanished::8: folder a::Vanished is not a stored folder of account a");

  // Deletions group by role too.
  auto in_trash_role = Msg(F("a::INBOX"), 6);
  // The folder stays the same and only the role differs, as after a delete that found no trash
  // folder. With the last argument true the two messages must not share a group.
  in_trash_role.FolderRole = role::kTrash;
  auto by_role = GroupForPush({Msg(F("a::INBOX"), 5), in_trash_role}, in, true);
  EXPECT_EQ(by_role.groups.size(), 2u);
}

// A stored folder of the same account wins; failing that, the role decides. The custom role cannot
// stand in for a folder, since an account may have several (a has two), and an empty result means
// that no target was found. For a's archive role the result is empty too, because "Local-Archive"
// is not picked for its name.
TEST_F(PushPlanTest, TargetFolderNames) {
  struct Row {
    const char* name;
    std::string account, folder_id, role;
    std::string want;
  } rows[] = {
      {"stored folder of the account", "a", "a::Projects", role::kCustom, "Projects"},
      {"role when no folder id", "b", "", role::kArchive, "Archive"},
      {"role when the folder is not stored", "b", "b::Gone", role::kArchive, "Archive"},
      {"another account's folder falls back to the role", "a", "b::Archive", role::kTrash, "Trash"},
      {"custom role names no folder", "a", "b::Projects", role::kCustom, ""},
      {"no folder of the role", "a", "", role::kArchive, ""},
      {"nothing given", "a", "", "", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(ResolveFolderName(in, r.account, r.folder_id, r.role), r.want) << r.name;
}

// Changes are first reduced to the last value per folder, UID and flag, then batched by folder,
// flag and value. UID 3 arrives after the change in f2 but still joins UID 2's batch, so a batch
// stands where its first change stood.
TEST(FlagQueueTest, LastChangeWinsAndBatchesKeepOrder) {
  std::vector<FlagChange> changes = {
      {"f1", 1, "\\Seen", true},  {"f1", 2, "\\Seen", true}, {"f2", 7, "\\Flagged", true},
      {"f1", 1, "\\Seen", false}, {"f1", 3, "\\Seen", true}, {"f1", 2, "\\Flagged", true},
  };
  auto batches = CoalesceFlagChanges(changes);
  ASSERT_EQ(batches.size(), 4u);
  // 1's read mark was set and cleared: the clear stands, in 1's place.
  EXPECT_EQ(batches[0].folder_id, "f1");
  EXPECT_FALSE(batches[0].value);
  EXPECT_EQ(batches[0].uids, (std::vector<uint32_t>{1}));
  EXPECT_TRUE(batches[1].value);
  EXPECT_EQ(batches[1].uids, (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(batches[2].flag, "\\Flagged");
  EXPECT_EQ(batches[2].folder_id, "f2");
  EXPECT_EQ(batches[3].uids, (std::vector<uint32_t>{2}));

  std::vector<uint32_t> uids(250);
  for (uint32_t i = 0; i < 250; ++i) uids[i] = i + 1;
  // 250 UIDs in slices of 100 give 100, 100 and 50, so the last slice starts at 201. The short
  // remainder must not be dropped.
  auto slices = SliceUIDs(uids, 100);
  ASSERT_EQ(slices.size(), 3u);
  EXPECT_EQ(slices[2].size(), 50u);
  EXPECT_EQ(slices[2].front(), 201u);
}

// CreatedAt is left unset, so between rules made here only the position in the list can decide.
models::MailRule Rule(const std::string& id, const std::string& field, const std::string& keyword,
                      const std::string& action, const std::string& target = "", const std::string& account = "") {
  models::MailRule r;
  r.ID = id;
  r.Name = id;
  r.IsEnabled = true;
  r.AccountID = account;
  r.MatchField = field;
  r.MatchKeyword = keyword;
  r.Action = action;
  r.TargetFolderID = target;
  return r;
}

// Each row runs its rules on one unread, unstarred message in a's inbox with the subject "Your
// Invoice" from "Billing". The lower case keywords must match both. The row states the message
// afterwards, the number of pushes of each kind and how many rules were skipped with a reason.
TEST(RulesTest, ApplyAndClassify) {
  namespace act = models::rule_action;
  std::vector<models::MailFolder> folders = {Fold("a", "INBOX", role::kInbox), Fold("a", "Archive", role::kArchive),
                                             Fold("a", "Trash", role::kTrash), Fold("a", "Lists", role::kCustom),
                                             Fold("a", "Old", role::kCustom),  Fold("b", "Theirs", role::kCustom)};
  // Without a trash folder a delete can change only the role, which must still count as a deletion
  // and not as a move.
  std::vector<models::MailFolder> no_trash = {Fold("a", "INBOX", role::kInbox)};
  struct Row {
    const char* name;
    std::vector<models::MailRule> rules;
    const std::vector<models::MailFolder>* folders;
    bool read, starred;
    std::string folder_id, role;
    size_t n_read, n_star, n_delete, n_move;
    size_t skipped;
  } rows[] = {
      {"star and archive",
       {Rule("1", "subject", "invoice", act::kStar), Rule("2", "from", "billing", act::kArchive)},
       &folders,
       false,
       true,
       "a::Archive",
       role::kArchive,
       0,
       1,
       0,
       1,
       0},
      {"older move rule wins",
       {Rule("new", "any", "invoice", act::kMoveToFolder, "a::Lists"),
        Rule("old", "any", "invoice", act::kMoveToFolder, "a::Old")},
       &folders,
       false,
       false,
       "a::Old",
       role::kCustom,
       0,
       0,
       0,
       1,
       0},
      {"delete without a trash folder keeps the folder",
       {Rule("1", "subject", "invoice", act::kDelete)},
       &no_trash,
       false,
       false,
       "a::INBOX",
       role::kTrash,
       0,
       0,
       1,
       0,
       0},
      {"read mark",
       {Rule("1", "subject", "invoice", act::kMarkRead)},
       &folders,
       true,
       false,
       "a::INBOX",
       role::kInbox,
       1,
       0,
       0,
       0,
       0},
      {"rule of another account",
       {Rule("1", "subject", "invoice", act::kStar, "", "b")},
       &folders,
       false,
       false,
       "a::INBOX",
       role::kInbox,
       0,
       0,
       0,
       0,
       0},
      {"target of another account is skipped",
       {Rule("1", "subject", "invoice", act::kMoveToFolder, "b::Theirs")},
       &folders,
       false,
       false,
       "a::INBOX",
       role::kInbox,
       0,
       0,
       0,
       0,
       1},
      {"unknown target and unknown action change nothing",
       {Rule("1", "subject", "invoice", act::kMoveToFolder, "a::Nowhere"), Rule("2", "subject", "invoice", "forward")},
       &folders,
       false,
       false,
       "a::INBOX",
       role::kInbox,
       0,
       0,
       0,
       0,
       0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    models::MailMessage prior = Msg(folders[0], 42);
    prior.Subject = "Your Invoice";
    prior.From = {"Billing", "billing@shop.example"};
    models::MailMessage msg = prior;
    // Rules apply in list order and a later move replaces an earlier one, so "a::Old" beats
    // "a::Lists". Only a target in another account is reported as skipped; an unknown target or
    // action is passed over without a report.
    auto skipped = detail::applyRulesToIncoming(msg, r.rules, *r.folders);
    EXPECT_EQ(skipped.size(), r.skipped);
    EXPECT_EQ(msg.IsRead, r.read);
    EXPECT_EQ(msg.IsStarred, r.starred);
    EXPECT_EQ(msg.FolderID, r.folder_id);
    EXPECT_EQ(msg.FolderRole, r.role);
    RulePushes pushes;
    // The unchanged prior is compared with the edited message, and the differences decide which
    // pushes are needed. "Star and archive" gives one star and one move, so the result is true. A
    // rule that matched but altered nothing gives false.
    bool changed = ClassifyRuleResult(prior, msg, pushes);
    EXPECT_EQ(pushes.read.size(), r.n_read);
    EXPECT_EQ(pushes.starred.size(), r.n_star);
    EXPECT_EQ(pushes.deleted.size(), r.n_delete);
    EXPECT_EQ(pushes.moves.size(), r.n_move);
    EXPECT_EQ(changed, r.n_read + r.n_star + r.n_delete + r.n_move > 0);
    bool moved = r.n_delete + r.n_move > 0;
    // A moved or deleted message loses its UID, because the old one is valid only in the folder it
    // left. The pushes still need 42 to find it on the server, which is why they keep the prior
    // message.
    EXPECT_EQ(msg.UID, moved ? 0u : 42u);
    for (const auto& p : pushes.moves) EXPECT_EQ(p.prior.UID, 42u);  // pushes carry the message as it was
  }
}

// The rule matches, but the message is already read, so there is no difference to push. The folder
// list may be empty because marking as read needs no target.
TEST(RulesTest, AlreadyReadIsNoChange) {
  models::MailMessage prior = Msg(Fold("a", "INBOX", role::kInbox), 1);
  prior.Subject = "invoice";
  prior.IsRead = true;
  models::MailMessage msg = prior;
  detail::applyRulesToIncoming(msg, {Rule("1", "subject", "invoice", models::rule_action::kMarkRead)}, {});
  RulePushes pushes;
  EXPECT_FALSE(ClassifyRuleResult(prior, msg, pushes));
  EXPECT_TRUE(pushes.empty());
}

// Batches follow the first appearance of their target, and messages keep their order within one.
// UIDs 1 and 3 share the Lists batch although the move to Archive lies between them.
TEST(RulesTest, MovesGroupByTarget) {
  auto inbox = Fold("a", "INBOX", role::kInbox);
  std::vector<RuleMove> moves = {{Msg(inbox, 1), "a::Lists", role::kCustom},
                                 {Msg(inbox, 2), "a::Archive", role::kArchive},
                                 {Msg(inbox, 3), "a::Lists", role::kCustom}};
  auto batches = GroupMovesByTarget(moves);
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].target_id, "a::Lists");
  ASSERT_EQ(batches[0].priors.size(), 2u);
  EXPECT_EQ(batches[0].priors[1].UID, 3u);
}

// The fields are given as status, accountId, newCount and come out in key order, so the text does
// not depend on how the payload was built. That lets tests compare whole event lines. The quote in
// a"1 is escaped and the number stays unquoted.
TEST(EventPayloadTest, WrittenAsOneJSONObject) {
  EventPayload p = {{"status", std::string("error")}, {"accountId", std::string("a\"1")}, {"newCount", int64_t{3}}};
  EXPECT_EQ(EventPayloadJSON(p), R"({"accountId":"a\"1","newCount":3,"status":"error"})");
}

}  // namespace
}  // namespace corvane::services
