// Telling whether another connection has the mail database open, in this
// process and in another one, without harming the file.
#include "store/database_users.h"

#include <gtest/gtest.h>

#include "store/mail_store.h"
#include "support/database_holder.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace corvane::store {
namespace {

using corvane::testing::TempDir;

// Walks one directory through its states in order: no file, open in this process, closed, held by
// another process, released. Both kinds of user must give the same error, and the answer must
// return to unused after each.
TEST(DatabaseUsers, AnOpenConnectionAnywhereMakesTheDatabaseInUse) {
  TempDir dir;
  EXPECT_TRUE(CheckDatabaseUnused(dir.str()).has_value()) << "no database, nobody uses it";

  auto store = MailStore::Open(dir.str());
  ASSERT_TRUE(store.has_value()) << store.error().Text();
  ASSERT_TRUE((*store)->UpsertAccount(testing::Account("a1")).has_value());
  Status in_use = CheckDatabaseUnused(dir.str());
  ASSERT_FALSE(in_use.has_value()) << "a store of this process";
  EXPECT_TRUE(in_use.error().Is(ErrDatabaseInUse()));
  ASSERT_TRUE((*store)->Close().has_value());
  EXPECT_TRUE(CheckDatabaseUnused(dir.str()).has_value());

  {
    // The holder lives as long as this block, so leaving it ends the other process. holding() is
    // checked first, since a holder that failed to start would make the next answer meaningless.
    corvane::testing::DatabaseHolder other((dir / "corvane.db").string());
    ASSERT_TRUE(other.holding()) << other.output();
    in_use = CheckDatabaseUnused(dir.str());
    ASSERT_FALSE(in_use.has_value()) << "another process";
    EXPECT_TRUE(in_use.error().Is(ErrDatabaseInUse()));
  }
  EXPECT_TRUE(CheckDatabaseUnused(dir.str()).has_value()) << "the other process has ended";

  // The probes changed nothing.
  auto reopened = MailStore::Open(dir.str());
  ASSERT_TRUE(reopened.has_value());
  auto accounts = (*reopened)->FetchAccounts();
  ASSERT_TRUE(accounts.has_value());
  // Finding the account again shows that probing left the data intact, also while others had the
  // file open.
  ASSERT_EQ(accounts->size(), 1u);
  EXPECT_EQ(accounts->front().ID, "a1");
}

TEST(DatabaseUsers, AFileThatIsNoDatabaseIsNotInUse) {
  TempDir dir;
  // Content that SQLite cannot read counts as unused, not as an error, and all 4111 bytes must
  // survive the probe.
  corvane::testing::WriteFile(dir / "corvane.db", "not a database\n" + std::string(4096, 'x'));
  EXPECT_TRUE(CheckDatabaseUnused(dir.str()).has_value());
  EXPECT_EQ(corvane::testing::ReadFile(dir / "corvane.db"), "not a database\n" + std::string(4096, 'x'));
}

}  // namespace
}  // namespace corvane::store
