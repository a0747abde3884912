// One folder and older mail against Dovecot: what each fetches and the
// reconcile of an opened folder.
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

}  // namespace
}  // namespace corvane::services
