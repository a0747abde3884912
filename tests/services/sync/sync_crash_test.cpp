// Crash safety: a process killed with SIGKILL in the middle of a full
// synchronisation of 5,000 messages leaves a sound database, and the next
// synchronisation completes it with the right counts and no duplicate rows.
//
// The synchronisation runs in a child: this same program, started again
// with the environment variable below, runs only SyncCrashChild.Run.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include "services/sync/sync_test_support.h"
#include "store/sqlite/database.h"

// The parent test fills a Dovecot mailbox, writes the account and its password into a new data
// directory, and closes the store before it spawns the child, which finds its account there. It
// then polls the message count over short-lived SQLite connections, kills and reaps the child, and
// inspects the file before a second engine finishes the work. Layout drives both the filling and
// the last per-folder counts, so the two stay in step.
extern char** environ;

namespace corvane::services {
namespace {

using namespace std::chrono_literals;

// Switch and argument in one: the value is the data directory, and while it is unset the child
// test skips itself.
constexpr const char* kChildDirVar = "CORVANE_SYNC_CRASH_DIR";

// The folders and how many messages a full synchronisation takes from each:
// all of the inbox's 500, the special folders' 300, 15 custom folders' 200.
std::vector<std::pair<std::string, int>> Layout() {
  std::vector<std::pair<std::string, int>> folders = {{"INBOX", 500}, {"Sent", 300}, {"Drafts", 300},
                                                      {"Trash", 300}, {"Junk", 300},  {"Archive", 300}};
  // Names run from Crash11 to Crash25. The total is 500 + 5 * 300 + 15 * 200 = 5000.
  for (int i = 1; i <= 15; ++i) folders.emplace_back("Crash" + std::to_string(10 + i), 200);
  return folders;
}

// Gives -1 when the query can't be prepared, the step fails or no row comes; only the first also
// records a test failure. A step that fails during polling therefore just counts as "not yet
// 1000".
int64_t QueryInt(store::sqlite::Database& db, const std::string& sql) {
  auto stmt = db.Prepare(sql);
  EXPECT_TRUE(stmt) << stmt.error().Text();
  if (!stmt) return -1;
  auto row = stmt->Step();
  if (!row || !*row) return -1;
  return stmt->Int(0);
}

// Failures come back as text, so a comparison with "ok" fails and prints the reason.
std::string QueryText(store::sqlite::Database& db, const std::string& sql) {
  auto stmt = db.Prepare(sql);
  if (!stmt) return stmt.error().Text();
  auto row = stmt->Step();
  if (!row || !*row) return "no row";
  return stmt->Text(0);
}

// A plain connection to the database file, waiting out the writer's locks.
std::optional<store::sqlite::Database> OpenDB(const std::string& path) {
  auto db = store::sqlite::Database::Open(path);
  if (!db || !db->ExecScript("PRAGMA busy_timeout = 5000")) return std::nullopt;
  return std::move(*db);
}

TEST(SyncCrashChild, Run) {
  const char* dir = std::getenv(kChildDirVar);
  if (dir == nullptr) GTEST_SKIP() << "runs only as the child of SyncCrash";
  auto opened = store::MailStore::Open(dir);
  ASSERT_TRUE(opened);
  std::shared_ptr<store::MailStore> store = std::move(*opened);
  auto vault = security::NewVault(dir);
  ASSERT_TRUE(vault);
  auto engine = NewSyncEngine(store, std::move(*vault), nullptr);
  ASSERT_TRUE(engine);
  auto accounts = store->FetchAccounts();
  ASSERT_TRUE(accounts && accounts->size() == 1);
  (void)(*engine)->SyncAccount({}, accounts->front());
}

TEST(SyncCrash, KilledMidSyncLeavesASoundStoreThatTheNextSyncCompletes) {
  auto& dc = corvane::testing::Dovecot::Shared();
  testing::DovecotMailbox box(dc, dc.NewUser("pw", "crash"), "pw");
  int total = 0;
  for (const auto& [name, count] : Layout()) {
    if (name.starts_with("Crash")) box.Create(name);
    // The prefix differs per folder, which the count of distinct message_id_header values at the
    // end relies on.
    testing::FillMailbox(dc, box, name, count, name + "-");
    total += count;
  }
  ASSERT_EQ(total, 5000);

  corvane::testing::TempDir tmp;
  std::string dir = (tmp / "data").string();
  auto account = testing::PlainAccount("acc", box.user(), dc.imap_port());
  {
    auto store = store::MailStore::Open(dir);
    ASSERT_TRUE(store);
    ASSERT_TRUE((*store)->UpsertAccount(account));
    auto vault = security::NewVault(dir);
    ASSERT_TRUE(vault);
    ASSERT_TRUE((*vault)->SavePassword("acc", "pw"));
    ASSERT_TRUE((*store)->Close());
  }

  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=SyncCrashChild.Run";
  char* argv[] = {self.data(), filter.data(), nullptr};
  // Comes before the inherited entries, so getenv finds this value first even if the variable is
  // already set.
  std::vector<std::string> env_text = {std::string(kChildDirVar) + "=" + dir};
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  std::vector<char*> env;
  // Pointers are taken only once env_text is complete: a later emplace_back could move the strings
  // and leave them dangling.
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, env.data()), 0);

  // Killed once a good part is stored, well before the end.
  std::string db_path = dir + "/corvane.db";
  int64_t at_kill = 0;
  auto until = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < until) {
    if (auto db = OpenDB(db_path)) {
      at_kill = QueryInt(*db, "SELECT COUNT(*) FROM messages");
    }
    // A child that finishes just before this break is still noticed: kill succeeds on an unreaped
    // process, but its status then shows a normal exit and WIFSIGNALED fails.
    if (at_kill >= 1000) break;
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) FAIL() << "the child ended before it was killed";
    std::this_thread::sleep_for(2ms);
  }
  // A timeout also arrives here, so the child is killed and reaped before the check of at_kill
  // reports it.
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_GE(at_kill, 1000);

  int64_t before = 0;
  {
    auto db = OpenDB(db_path);
    ASSERT_TRUE(db);
    EXPECT_EQ(QueryText(*db, "PRAGMA integrity_check"), "ok");
    // Counted again because the child may store more between the last poll and the kill.
    before = QueryInt(*db, "SELECT COUNT(*) FROM messages");
    EXPECT_LT(before, 5000);
    ASSERT_TRUE(db->Close());
  }

  testing::EventLog events;
  auto store = store::MailStore::Open(dir);
  ASSERT_TRUE(store);
  std::shared_ptr<store::MailStore> shared_store = std::move(*store);
  auto vault = security::NewVault(dir);
  ASSERT_TRUE(vault);
  auto engine = NewSyncEngine(shared_store, std::move(*vault), events.notifier());
  ASSERT_TRUE(engine);
  auto n = (*engine)->SyncAccount({}, account);
  ASSERT_TRUE(n) << n.error().Text();
  // Only newly stored messages count: with 1,050 rows left by the child, 3,950 are expected.
  EXPECT_EQ(*n, 5000 - before);
  (*engine)->Close();
  ASSERT_TRUE(shared_store->Close());

  auto db = OpenDB(db_path);
  ASSERT_TRUE(db);
  EXPECT_EQ(QueryText(*db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM messages"), 5000);
  EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM (SELECT folder_id, uid FROM messages GROUP BY folder_id, uid "
                          "HAVING COUNT(*) > 1)"),
            0);
  // Catches a message stored twice under different UIDs or folders, which the grouping above can't
  // see.
  EXPECT_EQ(QueryInt(*db, "SELECT COUNT(DISTINCT message_id_header) FROM messages"), 5000);
  for (const auto& [name, count] : Layout()) {
    EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM messages WHERE folder_id = 'acc::" + name + "'"), count) << name;
  }
}

}  // namespace
}  // namespace corvane::services
