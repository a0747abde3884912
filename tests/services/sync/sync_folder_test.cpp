// One folder, older mail and message bodies against Dovecot: what each
// fetches, the reconcile of an opened folder, and a body download that
// keeps what the user changed meanwhile.
#include <gtest/gtest.h>

#include "services/sync/sync_test_support.h"

namespace corvane::services {
namespace {

using testing::ChunkLine;
using testing::SyncTest;

class FolderTest : public SyncTest {
 protected:
  // The folder list and UIDVALIDITY as a first synchronisation leaves them,
  // without its messages.
  models::MailFolder Inbox() {
    box.Mirror(*h.store, "acc", {}, false);
    return StoredFolder("INBOX");
  }
};

TEST_F(FolderTest, OpeningAFolderFetchesTheNewestUnstoredAndReconciles) {
  testing::FillMailbox(dc, box, "INBOX", 330, "f");
  auto inbox = Inbox();
  // Nothing stored: the newest 300, newest first, and no reconcile.
  EXPECT_EQ(h.engine->SyncSingleFolder({}, account, inbox).value(), 300);
  auto lines = events.Take();
  EXPECT_EQ(lines, (std::vector<std::string>{ChunkLine(50), ChunkLine(50), ChunkLine(50), ChunkLine(50),
                                             ChunkLine(50), ChunkLine(50)}));
  EXPECT_EQ(proxy.CountLinesWith("(UID FLAGS)"), 0);
  EXPECT_FALSE(Detail(FolderID("INBOX") + "::30"));
  EXPECT_TRUE(Detail(FolderID("INBOX") + "::31"));

  {
    auto c = box.Connect();
    ASSERT_TRUE(c->Select("INBOX"));
    ASSERT_TRUE(c->UIDBatchStoreFlag({330}, "\\Seen", true));
    ASSERT_TRUE(c->UIDDeletePermanent({31}));
    ASSERT_TRUE(c->Append("INBOX", "", testing::TestMessage("late")));
  }
  // The window moved by one (31 is gone, 331 came): only 331 is new there.
  EXPECT_EQ(h.engine->SyncSingleFolder({}, account, inbox).value(), 1);
  EXPECT_EQ(events.Take(), std::vector<std::string>{ChunkLine(1)});
  EXPECT_TRUE(Detail(FolderID("INBOX") + "::331"));
  EXPECT_FALSE(Detail(FolderID("INBOX") + "::30"));
  EXPECT_FALSE(Detail(FolderID("INBOX") + "::31"));
  EXPECT_TRUE(Detail(FolderID("INBOX") + "::330")->IsRead);
}

TEST_F(FolderTest, OlderMailWalksBackwards200AtATime) {
  testing::FillMailbox(dc, box, "INBOX", 450, "o");
  auto inbox = Inbox();
  EXPECT_EQ(h.engine->LoadOlderMessages({}, account, inbox).value(), 200);  // 450 down to 251
  EXPECT_EQ(h.store->LowestUID(inbox.ID), 251u);
  EXPECT_EQ(h.engine->LoadOlderMessages({}, account, inbox).value(), 200);
  EXPECT_EQ(h.engine->LoadOlderMessages({}, account, inbox).value(), 50);
  EXPECT_EQ(h.engine->LoadOlderMessages({}, account, inbox).value(), 0);
  EXPECT_EQ(Stored("INBOX").size(), 450u);
  EXPECT_EQ(events.Lines().size(), 4u + 4u + 1u);

  // An empty folder on the server: nothing, no error.
  EXPECT_EQ(h.engine->LoadOlderMessages({}, account, StoredFolder("Junk")).value(), 0);
}

TEST_F(FolderTest, FailuresOfOpeningAreReturned) {
  auto inbox = Inbox();
  models::MailFolder gone = inbox;
  gone.IMAPName = "NoSuchFolder";
  auto opened = h.engine->SyncSingleFolder({}, account, gone);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().Text().find("IMAP 错误"), std::string::npos) << opened.error().Text();
  EXPECT_FALSE(h.engine->LoadOlderMessages({}, account, gone));
  ASSERT_TRUE(h.vault->SavePassword("acc", "wrong"));
  EXPECT_FALSE(h.engine->SyncSingleFolder({}, account, inbox));
  EXPECT_TRUE(events.Lines().empty());
}

const std::string kWithAttachment =
    "From: Alice <alice@example.com>\r\n"
    "To: bob@example.com\r\n"
    "Subject: Plans\r\n"
    "Message-ID: <plans@example.com>\r\n"
    "Content-Type: multipart/mixed; boundary=b\r\n"
    "\r\n"
    "--b\r\nContent-Type: text/plain\r\n\r\nSee the plan.\r\n"
    "--b\r\nContent-Type: text/plain; name=plan.txt\r\nContent-Disposition: attachment; filename=plan.txt\r\n\r\n"
    "step one\r\n--b--\r\n";

TEST_F(FolderTest, BodyKeepsWhatChangedDuringTheDownload) {
  {
    auto c = box.Connect();
    ASSERT_TRUE(c->Append("INBOX", "", kWithAttachment));  // no Date header
  }
  EXPECT_EQ(SyncOK(), 1);
  std::string id = FolderID("INBOX") + "::1";
  // The copy the reader holds when it asks for the body; meanwhile the
  // user marks the message read and labels it, and the date stored by the
  // first synchronisation is an older one.
  models::MailMessage copy = *Detail(id);
  copy.Date = Time::FromUnix(1600000000);
  ASSERT_TRUE(h.store->UpsertMessages({copy}));
  copy.Label = "stale";
  ASSERT_TRUE(h.store->UpdateMessageRead(id, true));
  ASSERT_TRUE(h.store->UpdateMessageStarred(id, true));
  ASSERT_TRUE(h.store->UpdateMessageMeta(id, "fresh", std::nullopt, std::nullopt));
  events.Take();

  auto got = h.engine->FetchFullMessageBody({}, copy);
  ASSERT_TRUE(got.status) << got.status.error().Text();
  EXPECT_TRUE(got.message.IsBodyLoaded);
  EXPECT_EQ(got.message.ID, id);
  EXPECT_EQ(got.message.TextBody, "See the plan.");
  EXPECT_TRUE(got.message.IsRead);
  EXPECT_TRUE(got.message.IsStarred);
  EXPECT_EQ(got.message.Label, "fresh");
  EXPECT_EQ(got.message.Date.Unix(), 1600000000);
  ASSERT_EQ(got.message.Attachments.size(), 1u);
  EXPECT_EQ(got.message.Attachments[0].ID, id + "::att-1");
  EXPECT_EQ(got.message.Attachments[0].RawData, "step one");
  EXPECT_TRUE(events.Lines().empty());
  // BODY.PEEK: the server's copy is still unread.
  EXPECT_FALSE(box.Flags("INBOX").at(1).IsRead);

  // Loaded now: no connection for a second opening.
  int connections = proxy.Connections();
  auto again = h.engine->FetchFullMessageBody({}, got.message);
  EXPECT_TRUE(again.status);
  EXPECT_EQ(proxy.Connections(), connections);
}

TEST_F(FolderTest, BodyOfAMessageInARenamedFolderKeepsItsIdentifier) {
  {
    auto c = box.Connect();
    ASSERT_TRUE(c->CreateMailbox("Projects"));
    ASSERT_TRUE(c->Append("Projects", "", kWithAttachment));
  }
  EXPECT_EQ(SyncOK(), 1);
  std::string id = FolderID("Projects") + "::1";
  {
    auto c = box.Connect();
    ASSERT_TRUE(c->RenameMailbox("Projects", "Plans"));
  }
  ASSERT_TRUE(h.store->RenameFolder(FolderID("Projects"), "Plans", "Plans"));
  auto copy = *Detail(id);
  EXPECT_EQ(copy.FolderID, FolderID("Plans"));

  auto got = h.engine->FetchFullMessageBody({}, copy);
  ASSERT_TRUE(got.status) << got.status.error().Text();
  EXPECT_EQ(got.message.ID, id);
  EXPECT_TRUE(got.message.IsBodyLoaded);
  auto rows = Stored("Plans");
  ASSERT_EQ(rows.size(), 1u);  // no second row under "acc::Plans::1"
  EXPECT_EQ(rows[0].ID, id);
  EXPECT_FALSE(Detail(FolderID("Plans") + "::1"));
  EXPECT_EQ(Detail(id)->Attachments.at(0).ID, id + "::att-1");
}

TEST_F(FolderTest, BodyOfAMessageGoneFromTheServerIsTheStoredCopy) {
  testing::FillMailbox(dc, box, "INBOX", 2, "g");
  EXPECT_EQ(SyncOK(), 2);
  std::string id = FolderID("INBOX") + "::2";
  {
    auto c = box.Connect();
    ASSERT_TRUE(c->Select("INBOX"));
    ASSERT_TRUE(c->UIDDeletePermanent({2}));
  }
  auto copy = *Detail(id);
  auto got = h.engine->FetchFullMessageBody({}, copy);
  EXPECT_TRUE(got.status);
  EXPECT_EQ(got.message.ID, id);
  EXPECT_FALSE(got.message.IsBodyLoaded);
  EXPECT_FALSE(Detail(id)->IsBodyLoaded);

  // Local copies and unknown accounts make no connection.
  int connections = proxy.Connections();
  models::MailMessage local = copy;
  local.UID = 0;
  EXPECT_TRUE(h.engine->FetchFullMessageBody({}, local).status);
  models::MailMessage stranger = copy;
  stranger.AccountID = "nobody";
  EXPECT_TRUE(h.engine->FetchFullMessageBody({}, stranger).status);
  EXPECT_EQ(proxy.Connections(), connections);

  // A refused sign-in: the copy and the error.
  ASSERT_TRUE(h.vault->SavePassword("acc", "wrong"));
  auto refused = h.engine->FetchFullMessageBody({}, *Detail(FolderID("INBOX") + "::1"));
  EXPECT_FALSE(refused.status);
  EXPECT_EQ(refused.message.ID, FolderID("INBOX") + "::1");
  EXPECT_FALSE(refused.message.IsBodyLoaded);
}

}  // namespace
}  // namespace corvane::services
