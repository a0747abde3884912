// Full synchronisation when the connection breaks in the middle of a header
// fetch: the missing UIDs come again in tens on a new connection and the
// folder is not reconciled; when the server then refuses new connections
// the run ends early, still with "done". Client lines are read on a
// recording relay behind the cutting one.
#include <gtest/gtest.h>

#include "services/sync/sync_test_support.h"
#include "support/cutting_proxy.h"

namespace corvane::services {
namespace {

using testing::ChunkLine;
using testing::RunLine;
using testing::StatusLine;

class FaultTest : public testing::SyncTest {
 protected:
  FaultTest() : cutter(proxy.port()) {
    account.IMAPPort = cutter.port();
    EXPECT_TRUE(h.store->UpsertAccount(account));
  }
  // The number of UIDs of each header fetch on connection i (0 first).
  std::vector<size_t> HeaderFetchSizes(size_t i) {
    std::vector<size_t> sizes;
    auto lines = proxy.Lines();
    if (i >= lines.size()) return sizes;
    for (const auto& l : lines[i]) {
      if (l.find("BODY.PEEK[HEADER.FIELDS") == std::string::npos) continue;
      std::string set = l.substr(l.find("UID FETCH ") + 10);
      set = set.substr(0, set.find(' '));
      sizes.push_back(static_cast<size_t>(std::count(set.begin(), set.end(), ',')) + 1);
    }
    return sizes;
  }

  corvane::testing::CuttingProxy cutter;
};

TEST_F(FaultTest, BrokenFetchIsMadeGoodInTensAndTheFolderIsNotReconciled) {
  testing::FillMailbox(dc, box, "INBOX", 5, "old");
  EXPECT_EQ(SyncOK(), 5);
  {
    auto c = box.Connect();
    ASSERT_TRUE(c->Select("INBOX"));
    ASSERT_TRUE(c->UIDDeletePermanent({1}));
  }
  testing::FillMailbox(dc, box, "INBOX", 60, "new");
  events.Take();
  int before = proxy.Connections();

  // Twelve headers arrive, then the link breaks inside the thirteenth.
  cutter.CutInFetchLiteral(12);
  EXPECT_EQ(SyncOK(), 60);
  EXPECT_TRUE(cutter.HasCut());
  auto lines = events.Take();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], StatusLine("syncing"));
  EXPECT_EQ(lines[1], ChunkLine(50));  // the chunk with its refetched part
  EXPECT_EQ(lines[2], ChunkLine(10));
  EXPECT_EQ(lines[3], StatusLine("done"));
  EXPECT_EQ(lines[4], RunLine(60, 0));  // no reconcile
  EXPECT_EQ(proxy.Connections(), before + 2);
  EXPECT_EQ(HeaderFetchSizes(before), std::vector<size_t>{50});
  // On the new connection: the 38 missing UIDs in tens, then the next chunk.
  EXPECT_EQ(HeaderFetchSizes(before + 1), (std::vector<size_t>{10, 10, 10, 8, 10}));
  EXPECT_EQ(Stored("INBOX").size(), 65u);
  EXPECT_TRUE(Detail(FolderID("INBOX") + "::1"));  // the deletion waits for the next run

  EXPECT_EQ(SyncOK(), 0);
  EXPECT_EQ(events.Take().at(2), RunLine(0, 1));
  EXPECT_FALSE(Detail(FolderID("INBOX") + "::1"));
  EXPECT_EQ(Stored("INBOX").size(), 64u);
}

TEST_F(FaultTest, RefusedReconnectEndsTheRunWithDone) {
  testing::FillMailbox(dc, box, "INBOX", 30, "in");
  testing::FillMailbox(dc, box, "Sent", 3, "sent");
  ASSERT_TRUE(h.store->UpdateAccountSyncStatus("acc", std::nullopt, "an earlier failure"));
  cutter.CutInFetchLiteral(7, true);
  EXPECT_EQ(SyncOK(), 7);
  auto lines = events.Take();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], ChunkLine(7));
  EXPECT_EQ(lines[2], StatusLine("done"));
  EXPECT_EQ(lines[3], RunLine(7, 0));
  // No folder after the inbox was visited.
  EXPECT_EQ(proxy.CountLinesWith("EXAMINE \"Sent\""), 0);
  EXPECT_TRUE(Stored("Sent").empty());
  auto stored = h.store->FetchAccounts();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->at(0).LastError, "");
  EXPECT_TRUE(stored->at(0).LastSyncDate.has_value());

  cutter.RefuseNewConnections(false);
  EXPECT_EQ(SyncOK(), 26);
  EXPECT_EQ(Stored("INBOX").size(), 30u);
}

TEST_F(FaultTest, EndedContextStillRunsTheEndSteps) {
  testing::FillMailbox(dc, box, "INBOX", 120, "ctx");
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // Cancelled once the first chunk is stored: the connection is closed at
  // once, the rest is not fetched, and the run still says "done".
  events.SetHook([cancel = cancel](const std::string& line) {
    if (line == ChunkLine(50)) cancel();
  });
  auto n = h.engine->SyncAccount(ctx, account);
  ASSERT_TRUE(n) << n.error().Text();
  EXPECT_EQ(*n, 50);
  auto lines = events.Take();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], StatusLine("done"));
  EXPECT_EQ(lines[3], RunLine(50, 0));
  EXPECT_EQ(h.store->FetchAccounts()->at(0).LastError, "");
}

}  // namespace
}  // namespace corvane::services
