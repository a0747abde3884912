// Write and open costs of a full-sized mail store.
//
// Fills one folder to kMessages messages (CORVANE_BENCH_MESSAGES overrides)
// the way the sync engine stores new mail: chunks of 50 through
// UpsertMessages, newest first within a chunk, every message with a
// Message-ID (so the placeholder lookup runs), bodies sized like real mail
// (bench/support/mail_corpus.h), 10% with an attachment of 8 to 120 KiB,
// back to back as one first synchronisation of the folder writes them, with
// the engine's checkpoint after a synchronisation only at the end (the write-
// ahead log's size is printed at its peak during the fill and at the end,
// since a checkpoint inside a commit shows as the slowest chunks). A second store
// with only the schema's own indexes and the placeholder look-up's index (the
// store's other additions dropped after opening) takes the same chunks in
// turn with the first, chunk by chunk, as the baseline of the same run. Then: a header
// re-synchronisation of stored messages (the merge path), opening the full
// file, the first open of a file written before the extra indexes existed
// and their build in the background after it, and the size of every index.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "models/ids.h"
#include "store/mail_store.h"
#include "store/message_query.h"
#include "store/schema.h"
#include "store/sqlite/database.h"
#include "support/mail_corpus.h"
#include "support/timing.h"

namespace {

namespace fs = std::filesystem;
using corvane::bench::Summarize;
using corvane::bench::Summary;
using corvane::models::MailFolder;
using corvane::models::MailMessage;
using corvane::store::MailStore;
namespace sqlite = corvane::store::sqlite;

constexpr int kChunk = 50;

int MessageCount() {
  const char* env = std::getenv("CORVANE_BENCH_MESSAGES");
  int n = env != nullptr ? std::atoi(env) : 0;
  return n > 0 ? n : 100000;
}

void Die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// The indexes of the schema as first written (SupersededIndexes among them);
// everything else on the two tables is the store's own addition.
const std::set<std::string> kSchemaIndexes = {
    "idx_messages_account_folder", "idx_messages_date",      "idx_messages_role",
    "idx_messages_folder_read",    "idx_messages_folder_date", "idx_messages_role_date",
    "idx_messages_from_addr",      "idx_attachments_message_id", "idx_attachments_inline"};

sqlite::Database Raw(const fs::path& dir) {
  auto db = sqlite::Database::Open((dir / "corvane.db").string());
  if (!db) Die("open: " + db.error().Text());
  if (auto done = db->ExecScript("PRAGMA busy_timeout = 5000"); !done) Die(done.error().Text());
  return std::move(*db);
}

std::vector<std::string> Column(sqlite::Database& db, const std::string& sql) {
  auto stmt = db.Prepare(sql);
  if (!stmt) Die("prepare: " + stmt.error().Text());
  auto rows = stmt->ReadAll([](const sqlite::Statement& s) { return s.Text(0); });
  if (!rows) Die("read: " + rows.error().Text());
  return *rows;
}

// The index of the placeholder look-up that every upsert of a server copy
// runs: without it each message scans its folder, so the baseline keeps it.
constexpr const char* kPlaceholderIndex = "idx_messages_folder_message_id";

// Drops what the store adds to the schema: indexes (all, or all but the
// placeholder index), triggers and virtual tables, and makes again the
// schema's first indexes that the store's have superseded: the file as the
// schema alone made it. Opening the file with MailStore makes it current.
void DropExtras(const fs::path& dir, bool keep_placeholder_index) {
  sqlite::Database db = Raw(dir);
  std::string script;
  for (const auto& name : Column(db, "SELECT name FROM sqlite_schema WHERE type = 'trigger'")) {
    script += "DROP TRIGGER IF EXISTS \"" + name + "\";";
  }
  for (const auto& name : Column(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND sql LIKE 'CREATE "
                                     "VIRTUAL TABLE%'")) {
    script += "DROP TABLE IF EXISTS \"" + name + "\";";
  }
  for (const auto& name :
       Column(db, "SELECT name FROM sqlite_schema WHERE type = 'index' AND name NOT LIKE 'sqlite_autoindex%'")) {
    if (kSchemaIndexes.contains(name) || (keep_placeholder_index && name == kPlaceholderIndex)) continue;
    script += "DROP INDEX IF EXISTS \"" + name + "\";";
  }
  for (const auto& old : corvane::store::SupersededIndexes()) script += std::string(old.sql) + ";";
  if (auto done = db.ExecScript(script); !done) Die("drop: " + done.error().Text());
}

std::unique_ptr<MailStore> OpenStore(const fs::path& dir) {
  auto store = MailStore::Open(dir.string());
  if (!store) Die("open: " + store.error().Text());
  return std::move(*store);
}

// Removed at exit, also when the run dies half-way.
std::vector<fs::path> g_made_dirs;

void RemoveMadeDirs() {
  std::error_code ec;
  for (const auto& dir : g_made_dirs) fs::remove_all(dir, ec);
}

fs::path MakeTempDir(const char* name) {
  std::string tmpl = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (mkdtemp(tmpl.data()) == nullptr) Die("mkdtemp failed");
  if (g_made_dirs.empty()) std::atexit(RemoveMadeDirs);
  g_made_dirs.emplace_back(tmpl);
  return tmpl;
}

MailFolder Inbox() {
  MailFolder f;
  f.AccountID = "acc";
  f.IMAPName = "INBOX";
  f.ID = corvane::models::ids::FolderID(f.AccountID, f.IMAPName);
  f.DisplayName = "INBOX";
  f.Role = "inbox";
  return f;
}

void Prepare(MailStore& store) {
  corvane::models::MailAccount acc;
  acc.ID = "acc";
  acc.DisplayName = "Bench";
  acc.EmailAddress = "acc@example.org";
  acc.IsEnabled = true;
  if (auto done = store.UpsertAccount(acc); !done) Die(done.error().Text());
  if (auto done = store.UpsertFolders({Inbox()}); !done) Die(done.error().Text());
}

void PrintSummary(const char* what, const Summary& s) {
  std::printf("  %-30s median %7.2f  p90 %7.2f  p99 %7.2f  mean %7.2f  max %8.2f ms  (%zu)\n", what, s.median,
              s.p90, s.p99, s.mean, s.max, s.n);
}

double MiB(int64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

int64_t LogBytes(const fs::path& dir) {
  std::error_code ec;
  auto size = fs::file_size(dir / "corvane.db-wal", ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

struct Stores {
  fs::path ours_dir, base_dir;
  std::unique_ptr<MailStore> ours, base;
};

void Fill(Stores& st, int total) {
  corvane::bench::MailCorpus corpus(42);
  const MailFolder inbox = Inbox();
  std::vector<double> ours_ms, base_ms;
  const double start = corvane::bench::WallMs();
  int64_t date = 1600000000;
  uint32_t uid = 1;
  int64_t peak_log = 0;
  for (int written = 0, chunk_no = 0; written < total; ++chunk_no) {
    const int n = std::min(kChunk, total - written);
    std::vector<MailMessage> chunk;
    for (int i = 0; i < n; ++i) {
      date += 60 + static_cast<int64_t>(corpus.rng()() % 600);
      chunk.push_back(corpus.Message(inbox, uid++, date));
    }
    std::reverse(chunk.begin(), chunk.end());  // newest first, as fetched
    auto write = [&](MailStore& s) {
      if (auto done = s.UpsertMessages(chunk); !done) Die("write: " + done.error().Text());
    };
    double a, b;
    if (chunk_no % 2 == 0) {
      a = corvane::bench::TimeMs([&] { write(*st.ours); });
      b = corvane::bench::TimeMs([&] { write(*st.base); });
    } else {
      b = corvane::bench::TimeMs([&] { write(*st.base); });
      a = corvane::bench::TimeMs([&] { write(*st.ours); });
    }
    ours_ms.push_back(a);
    base_ms.push_back(b);
    written += n;
    peak_log = std::max(peak_log, LogBytes(st.ours_dir));
  }
  const int64_t end_log = LogBytes(st.ours_dir);
  st.ours->CheckpointWALIfNeeded(1 << 20);
  st.base->CheckpointWALIfNeeded(1 << 20);
  std::printf("\nFilled one folder to %d messages in chunks of %d (%.0f s in all, both stores)\n", total, kChunk,
              (corvane::bench::WallMs() - start) / 1000);
  const Summary ours = Summarize(ours_ms), base = Summarize(base_ms);
  PrintSummary("chunk upsert, this store", ours);
  PrintSummary("chunk upsert, baseline", base);
  std::printf("  p90 ratio to the baseline: %.2f; goal p90 under 20 ms: %s\n",
              base.p90 > 0 ? ours.p90 / base.p90 : 0, corvane::bench::Verdict(ours.p90 < 20));
  std::printf("  write-ahead log of this store: at most %.1f MiB after a chunk, %.1f MiB after the last one\n",
              MiB(peak_log), MiB(end_log));
  std::printf("  as the folder grows (this store / baseline, median, p90 and max ms):\n");
  const size_t tenth = std::max<size_t>(1, ours_ms.size() / 10);
  for (size_t from = 0; from < ours_ms.size(); from += tenth) {
    size_t to = std::min(ours_ms.size(), from + tenth);
    Summary o = Summarize({ours_ms.begin() + static_cast<long>(from), ours_ms.begin() + static_cast<long>(to)});
    Summary b = Summarize({base_ms.begin() + static_cast<long>(from), base_ms.begin() + static_cast<long>(to)});
    std::printf("    %6zu..%6zu messages: %7.2f %7.2f %7.2f / %7.2f %7.2f %7.2f\n", from * kChunk, to * kChunk,
                o.median, o.p90, o.max, b.median, b.p90, b.max);
  }
}

// Headers of stored mail again, as a header synchronisation brings them:
// the same fields, no bodies, no snippet, the marks as the server has them.
// The merge of existing rows.
void Resync(Stores& st, int total) {
  corvane::store::MessageQuery q;
  q.FolderID = Inbox().ID;
  q.Limit = total;
  auto stored = st.ours->QueryMessages(q);
  if (!stored) Die("read: " + stored.error().Text());
  std::vector<double> ours_ms, base_ms;
  const size_t chunks = std::min<size_t>(40, stored->size() / kChunk);
  const size_t stride = chunks > 0 ? stored->size() / chunks : 1;
  for (size_t c = 0; c < chunks; ++c) {
    std::vector<MailMessage> chunk(stored->begin() + static_cast<long>(c * stride),
                                   stored->begin() + static_cast<long>(c * stride + kChunk));
    for (MailMessage& m : chunk) {
      m.Snippet.clear();
      m.IsBodyLoaded = false;
      m.IsRead = !m.IsRead;
    }
    auto write = [&](MailStore& s) {
      if (auto done = s.UpsertMessages(chunk); !done) Die("write: " + done.error().Text());
    };
    ours_ms.push_back(corvane::bench::TimeMs([&] { write(*st.ours); }));
    base_ms.push_back(corvane::bench::TimeMs([&] { write(*st.base); }));
  }
  std::printf("\nHeader re-synchronisation of stored mail, chunks of %d\n", kChunk);
  PrintSummary("this store", Summarize(ours_ms));
  PrintSummary("baseline", Summarize(base_ms));
}

// Index and full-text index sizes, from SQLite's page statistics.
void Sizes(const fs::path& dir) {
  sqlite::Database db = Raw(dir);
  auto stmt = db.Prepare(
      "SELECT s.name, m.type, SUM(s.pgsize) FROM dbstat s LEFT JOIN sqlite_schema m ON m.name = s.name "
      "GROUP BY s.name ORDER BY SUM(s.pgsize) DESC");
  if (!stmt) Die("dbstat: " + stmt.error().Text());
  double total = 0, extra = 0;
  std::printf("\nFile size by table and index (MiB; * marks the store's additions to the schema)\n");
  for (;;) {
    auto row = stmt->Step();
    if (!row) Die(row.error().Text());
    if (!*row) break;
    std::string name = stmt->Text(0);
    double mib = static_cast<double>(stmt->Int(2)) / (1 << 20);
    total += mib;
    bool schema = name == "messages" || name == "attachments" || name == "accounts" || name == "folders" ||
                  name == "rules" || name == "templates" || name == "vip_contacts" || name == "kv_settings" ||
                  name == "sqlite_schema" || name.starts_with("sqlite_autoindex") || kSchemaIndexes.contains(name);
    if (!schema) extra += mib;
    if (mib >= 0.05 || !schema) std::printf("  %s %-40s %9.2f\n", schema ? " " : "*", name.c_str(), mib);
  }
  std::printf("  total %.1f MiB, of which the store's additions %.1f MiB (%.1f%%)\n", total, extra,
              total > 0 ? 100 * extra / total : 0);
}

void Opens(Stores& st) {
  st.ours.reset();
  std::vector<double> open_ms, raw_ms;
  for (int i = 0; i < 20; ++i) {
    open_ms.push_back(corvane::bench::TimeMs([&] { (void)OpenStore(st.ours_dir)->Close(); }));
    raw_ms.push_back(corvane::bench::TimeMs([&] {
      sqlite::Database db = Raw(st.ours_dir);
      (void)db.ExecScript("SELECT 1 FROM sqlite_schema LIMIT 1");
    }));
  }
  std::printf("\nOpening the full file\n");
  PrintSummary("MailStore::Open and Close", Summarize(open_ms));
  PrintSummary("bare connection, schema read", Summarize(raw_ms));

  // A file written before the store's additions existed: the first open
  // leaves the indexes to its background thread.
  DropExtras(st.ours_dir, false);
  std::unique_ptr<MailStore> reopened;
  const double first_open_ms = corvane::bench::TimeMs([&] { reopened = OpenStore(st.ours_dir); });
  const int missing = reopened->MissingIndexCount();
  std::printf("  first open of the file without the store's additions: %.0f ms (%d indexes left to build)\n",
              first_open_ms, missing);
  const double build_ms = corvane::bench::TimeMs([&] {
    while (reopened->MissingIndexCount() > 0) usleep(20000);
  });
  std::printf("  then its indexes, built in the background after opening: %.1f s\n", build_ms / 1000);
  const double index_ms = corvane::bench::TimeMs([&] { (void)reopened->IndexSearchBacklog(); });
  std::printf("  then its search index, built in the background after opening: %.1f s\n", index_ms / 1000);
  (void)reopened->Close();
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("store writes: %s at start\n", corvane::bench::MachineLoad().c_str());
  const int total = MessageCount();
  Stores st;
  st.ours_dir = MakeTempDir("corvane-store-bench");
  st.base_dir = MakeTempDir("corvane-store-bench-base");
  st.ours = OpenStore(st.ours_dir);
  st.base = OpenStore(st.base_dir);
  Prepare(*st.ours);
  Prepare(*st.base);
  DropExtras(st.base_dir, true);
  Fill(st, total);
  Resync(st, total);
  // The store indexes stored mail for the search in the background once the
  // writes pause; here, at once, for its cost.
  const int64_t backlog = st.ours->SearchIndexBacklog();
  const double index_ms = corvane::bench::TimeMs([&] {
    if (auto built = st.ours->IndexSearchBacklog(); !built) Die("search index: " + built.error().Text());
  });
  std::printf("\nSearch index of the %lld messages written: %.1f s (%.2f ms per message)\n",
              static_cast<long long>(backlog), index_ms / 1000, backlog > 0 ? index_ms / static_cast<double>(backlog) : 0);
  (void)st.ours->CheckpointWAL();
  (void)st.base->Close();
  st.base.reset();
  Sizes(st.ours_dir);
  Opens(st);
  std::printf("\n%s at end\n", corvane::bench::MachineLoad().c_str());
  return 0;
}
