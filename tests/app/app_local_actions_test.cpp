// Message operations that stay in the store: label, note and reminder, and
// what every operation of this area answers to input the page should not
// send (unknown ids, actions that do not exist, dates that do not read).
// App runs over a real store with a local account; no server is involved.
#include <gtest/gtest.h>

#include <functional>

#include "app_support.h"
#include "models/ids.h"
#include "store/mail_store.h"

namespace corvane::app::testing {
namespace {

namespace role = models::folder_role;

class LocalActionsTest : public AppFixture {
 protected:
  void SetUp() override {
    auto s = store::MailStore::Open(tmp.str());
    ASSERT_TRUE(s) << s.error().Text();
    seen = std::move(*s);
    message_id = AddAccountWithMessage("acc", "hello", false);
    Make();
    Start();
  }
  // An account (disabled: no synchronisation) with one local message in its
  // inbox; answers the message's id.
  std::string AddAccountWithMessage(const std::string& account_id, const std::string& subject, bool demo) {
    models::MailAccount a;
    a.ID = account_id;
    a.DisplayName = account_id;
    a.EmailAddress = account_id + "@example.org";
    a.IsEnabled = false;
    a.IsDemo = demo;
    EXPECT_TRUE(seen->UpsertAccount(a));
    models::MailFolder inbox;
    inbox.ID = models::ids::FolderID(account_id, "INBOX");
    inbox.AccountID = account_id;
    inbox.IMAPName = "INBOX";
    inbox.DisplayName = "INBOX";
    inbox.Role = role::kInbox;
    EXPECT_TRUE(seen->UpsertFolders({inbox}));
    models::MailMessage m;
    m.ID = models::ids::LocalCopyID(inbox.ID, "12345678");
    m.AccountID = account_id;
    m.FolderID = inbox.ID;
    m.FolderRole = role::kInbox;
    m.Subject = subject;
    EXPECT_TRUE(seen->UpsertMessages({m}));
    return m.ID;
  }
  void TearDown() override {
    AppFixture::TearDown();
    if (seen) (void)seen->Close();
  }
  models::MailMessage Row() {
    auto found = seen->FetchMessageDetail(message_id);
    EXPECT_TRUE(found && *found);
    return found && *found ? **found : models::MailMessage{};
  }
  std::string Undo() {
    auto undone = app->UndoLastAction();
    return undone ? *undone : "error: " + undone.error().Text();
  }

  std::shared_ptr<store::MailStore> seen;
  std::string message_id;
};

TEST_F(LocalActionsTest, LabelNoteAndReminderAreWrittenTogether) {
  struct Row_ {
    const char* name;
    const char* label;
    const char* note;
    const char* snooze;
    int64_t want_unix;  // 0: no reminder
  } rows[] = {
      {"a reminder at +08:00", "跟进", "call back", "2026-05-01T09:00:00+08:00", 1777597200},
      {"a word is no date", "跟进", "", "明天", 0},
      {"blank", "", "note only", "   ", 0},
      {"with a fraction, in UTC", "x", "y", "2026-05-01T01:00:00.5Z", 1777597200},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(app->UpdateMessageMeta(message_id, r.label, r.note, r.snooze));
    const models::MailMessage m = Row();
    EXPECT_EQ(m.Label, r.label);
    EXPECT_EQ(m.Note, r.note);
    EXPECT_EQ(m.SnoozeUntil ? m.SnoozeUntil->Unix() : 0, r.want_unix);
  }
}

// Each row: what the page sends, and the answer: "ok", a result, or
// "error: <text>". None of them may change the stored message or leave an
// undo entry behind.
TEST_F(LocalActionsTest, BadInputGetsItsAnswer) {
  using Call = std::function<std::string()>;
  auto status = [](const Status& st) { return st ? std::string("ok") : "error: " + st.error().Text(); };
  auto count = [](const Result<int64_t>& r) { return r ? std::to_string(*r) : "error: " + r.error().Text(); };
  const std::string unknown = "acc::INBOX::404";
  struct Case {
    const char* name;
    Call call;
    std::string want;
  } cases[] = {
      {"read mark of an unknown id", [&] { return status(app->ToggleRead(unknown, true)); }, "ok"},
      {"star of an unknown id", [&] { return status(app->ToggleStar(unknown, true)); }, "ok"},
      {"archive of an unknown id", [&] { return status(app->ArchiveMessage(unknown)); }, "ok"},
      {"delete of an unknown id", [&] { return status(app->DeleteMessage(unknown)); }, "ok"},
      {"move of an unknown id", [&] { return status(app->MoveMessage(unknown, "acc::Nowhere", "custom")); }, "ok"},
      {"meta of an unknown id", [&] { return status(app->UpdateMessageMeta(unknown, "l", "n", "")); },
       "error: 未找到邮件: acc::INBOX::404"},
      {"batch of unknown ids", [&] { return count(app->BatchAction({unknown, ""}, "read")); }, "0"},
      {"empty batch", [&] { return count(app->BatchAction({}, "archive")); }, "0"},
      {"empty batch action", [&] { return count(app->BatchAction({message_id}, "")); },
       "error: unknown batch action: \"\""},
      {"unknown batch action", [&] { return count(app->BatchAction({message_id}, "archiev")); },
       "error: unknown batch action: \"archiev\""},
      {"unknown batch action, no ids", [&] { return count(app->BatchAction({}, "purge")); },
       "error: unknown batch action: \"purge\""},
      {"unparsable reminder", [&] { return status(app->UpdateMessageMeta(message_id, "", "", "2026-13-01T00:00:00Z")); },
       "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.want);
  }
  const models::MailMessage m = Row();
  EXPECT_EQ(m.FolderRole, role::kInbox);
  EXPECT_FALSE(m.IsRead);
  EXPECT_FALSE(m.SnoozeUntil);
  EXPECT_EQ(Undo(), "") << "no undo entry";
}

// The undo stack holds copies of another account's mail when that account
// goes. Writing them back would fail on the missing account and take the
// rest of a batch down with it; they are forgotten instead, whichever way
// the account went.
TEST_F(LocalActionsTest, UndoForgetsTheMailOfARemovedAccount) {
  struct Case {
    const char* name;
    std::function<Status()> remove;
  } cases[] = {
      {"deleted on the page", [&] { return app->DeleteAccount("gone"); }},
      {"demo workspace ended", [&] { return app->ExitDemoWorkspace(); }},
      // Between the action and its undo, without App taking part: the undo
      // itself must look.
      {"gone from the store alone", [&] { return seen->DeleteAccount("gone"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string other = AddAccountWithMessage("gone", "bye", true);
    ASSERT_TRUE(app->ArchiveMessage(other));
    auto n = app->BatchAction({message_id, other}, "delete");
    ASSERT_TRUE(n);
    ASSERT_EQ(*n, 2);
    ASSERT_EQ(Row().FolderRole, role::kTrash);
    ASSERT_TRUE(c.remove());

    EXPECT_EQ(Undo(), "已撤销批量操作 (2 封)");
    EXPECT_EQ(Row().FolderRole, role::kInbox) << "the remaining account's message is back";
    auto gone = seen->FetchMessageDetail(other);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone) << "a removed account's message came back";
    EXPECT_EQ(Undo(), "") << "the archive of the removed account's message is not undone";
  }
}

}  // namespace
}  // namespace corvane::app::testing
