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
    models::MailAccount a;
    a.ID = "acc";
    a.DisplayName = "Acc";
    a.EmailAddress = "acc@example.org";
    a.IsEnabled = false;  // no synchronisation at start
    ASSERT_TRUE(seen->UpsertAccount(a));
    models::MailFolder inbox;
    inbox.ID = models::ids::FolderID("acc", "INBOX");
    inbox.AccountID = "acc";
    inbox.IMAPName = "INBOX";
    inbox.DisplayName = "INBOX";
    inbox.Role = role::kInbox;
    ASSERT_TRUE(seen->UpsertFolders({inbox}));
    models::MailMessage m;
    m.ID = models::ids::LocalCopyID(inbox.ID, "12345678");
    m.AccountID = "acc";
    m.FolderID = inbox.ID;
    m.FolderRole = role::kInbox;
    m.Subject = "hello";
    ASSERT_TRUE(seen->UpsertMessages({m}));
    message_id = m.ID;
    Make();
    Start();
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
  auto undone = app->UndoLastAction();
  ASSERT_TRUE(undone);
  EXPECT_EQ(*undone, "") << "no undo entry";
}

}  // namespace
}  // namespace corvane::app::testing
