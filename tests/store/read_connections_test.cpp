/*
 * Checks a pool of read-only SQLite connections against a real WAL file that a separate writer
 * keeps changing. The tests build a pool from a path, a settings script and a maximum, take
 * leases, and hand them back by leaving a scope or assigning an empty lease. The results are
 * judged by OpenCount, by raw handles and by the sums a reader sees, so the order of returns and
 * writer commits matters.
 */
#include "store/read_connections.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/store_fixture.h"

namespace corvane::store {
namespace {

using corvane::testing::TempDir;
using testing::RawFile;

// A file in WAL mode with one table of one row, kept open by a writer of
// its own, as the store's main connection keeps it.
class ReadConnectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writer.Exec("PRAGMA journal_mode = WAL; CREATE TABLE t(v INTEGER); INSERT INTO t VALUES (1);");
  }

  // Failures use EXPECT and return -1, since ASSERT cannot be used in a function that returns a
  // value. The rows inserted here are positive, so -1 is never a real sum.
  static int64_t Sum(ReadConnections::Lease& lease) {
    auto stmt = lease.db().Prepare("SELECT SUM(v) FROM t");
    EXPECT_TRUE(stmt) << stmt.error().Text();
    if (!stmt) return -1;
    auto row = stmt->Step();
    EXPECT_TRUE(row && *row);
    return row && *row ? stmt->Int(0) : -1;
  }

  // Declaration order matters: path is built from tmp, writer opens path, and destruction in
  // reverse removes writer before tmp.
  TempDir tmp;
  std::string path = (tmp / "x.db").string();
  RawFile writer{path};
};

TEST_F(ReadConnectionsTest, OpensAtMostMaxOpenAndHandsTheLastReturnedOutFirst) {
  ReadConnections pool(path, "PRAGMA busy_timeout = 5000;", 2);
  EXPECT_EQ(pool.OpenCount(), 0u) << "made on first need";
  auto a = pool.Acquire();
  auto b = pool.Acquire();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.db().handle(), b.db().handle());
  auto c = pool.Acquire();
  EXPECT_FALSE(c) << "a third reader goes to the main connection";
  EXPECT_EQ(pool.OpenCount(), 2u);

  sqlite3* returned_last = b.db().handle();
  a = {};
  b = {};
  auto again = pool.Acquire();
  ASSERT_TRUE(again);
  EXPECT_EQ(again.db().handle(), returned_last) << "the warmest cache first";
  EXPECT_EQ(pool.OpenCount(), 2u);
}

TEST_F(ReadConnectionsTest, ReadersAreReadOnly) {
  ReadConnections pool(path, "", 1);
  auto lease = pool.Acquire();
  ASSERT_TRUE(lease);
  auto done = lease.db().ExecScript("INSERT INTO t VALUES (2)");
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().Text().find("readonly"), std::string::npos) << done.error().Text();
}

// A reader handed back with a statement still on a row, or inside a
// transaction, would keep reading its old snapshot: the next operation must
// see what was committed after it.
TEST_F(ReadConnectionsTest, TheNextLeaseSeesCommitsMadeAfterTheLastOne) {
  ReadConnections pool(path, "", 1);
  sqlite3_stmt* left_on_a_row = nullptr;
  {
    auto lease = pool.Acquire();
    ASSERT_TRUE(lease);
    EXPECT_EQ(Sum(lease), 1);
    // Prepared through the raw API so that it outlives the lease's scope; the test must finalize
    // it itself.
    ASSERT_EQ(sqlite3_prepare_v2(lease.db().handle(), "SELECT v FROM t", -1, &left_on_a_row, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(left_on_a_row), SQLITE_ROW);
  }
  writer.Exec("INSERT INTO t VALUES (10)");
  {
    auto lease = pool.Acquire();
    ASSERT_TRUE(lease);
    EXPECT_EQ(Sum(lease), 11) << "the statement left on a row kept the old snapshot";
    EXPECT_EQ(sqlite3_stmt_busy(left_on_a_row), 0);
    sqlite3_finalize(left_on_a_row);
    // BEGIN alone takes no snapshot in SQLite; the SELECT starts the read.
    ASSERT_TRUE(lease.db().ExecScript("BEGIN; SELECT COUNT(*) FROM t;"));
  }
  EXPECT_EQ(pool.OpenCount(), 0u) << "a reader left inside a transaction is closed, not reused";
  writer.Exec("INSERT INTO t VALUES (100)");
  auto lease = pool.Acquire();
  ASSERT_TRUE(lease);
  // 1 + 10 + 100; a reader still on the earlier snapshot would give 11.
  EXPECT_EQ(Sum(lease), 111);
}

TEST_F(ReadConnectionsTest, CloseAllClosesIdleReadersAndEachLeasedOneOnItsReturn) {
  ReadConnections pool(path, "", 3);
  auto out = pool.Acquire();
  {
    // Goes back at the closing brace, so CloseAll meets one idle reader and one still leased.
    auto idle = pool.Acquire();
    ASSERT_TRUE(out && idle);
  }
  pool.CloseAll();
  EXPECT_EQ(pool.OpenCount(), 0u);
  out = {};
  EXPECT_EQ(pool.OpenCount(), 0u) << "the reader out during CloseAll came back into the pool";
  auto fresh = pool.Acquire();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(Sum(fresh), 1);
}

TEST_F(ReadConnectionsTest, AFileThatCannotBeOpenedGivesAnEmptyLease) {
  // SQLite does not create missing directories, so the open itself fails.
  ReadConnections pool((tmp / "missing" / "x.db").string(), "", 2);
  EXPECT_FALSE(pool.Acquire());
  EXPECT_EQ(pool.OpenCount(), 0u);
  // Here the file opens, and it is the settings script that fails.
  ReadConnections bad_settings(path, "PRAGMA no_such_thing = ; ", 2);
  EXPECT_FALSE(bad_settings.Acquire());
  EXPECT_EQ(bad_settings.OpenCount(), 0u);
}

}  // namespace
}  // namespace corvane::store
