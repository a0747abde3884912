// Speed of the list, search, count, contact and attachment views over a store
// of 100,000 messages (CORVANE_BENCH_MESSAGES overrides), each beside a
// baseline measured in the same run.
//
// The store: four accounts of eight folders, mail bodies sized like real mail
// (bench/support/mail_corpus.h), a third of the messages with an attachment
// of 4 to 12 KiB, written the way synchronisations write them: new mail
// arrives in date order, and every few hundred messages each folder that got
// some is stored in chunks of 50, newest first, so accounts and folders
// interleave in the file as they do in a real one. It is generated once into
// a temporary folder, removed at exit; with CORVANE_BENCH_DIR set it is kept
// there and reused by the next run.
//
// Each list view runs in interleaved pairs with its bare SQL statement (the
// same statement prepared and stepped to the end, no rows built), on a second
// connection with the store's settings; the figure is the median of the
// per-pair ratios. Beside it, the same statement with every column of every
// row read (as text or integer, nothing copied), also paired with the bare
// one: what reading the columns costs before any record is built; and the
// view paired with that statement: what building the records adds. The
// counts, contacts and catalogue run beside the plain
// statements that define them, and the search beside the plain LIKE query
// over the free-text columns. Every figure also has a cold time: the first
// call on a store opened for it. Three list views are also read right after
// a write of the store, beside the same read with no write between, and as
// the page gets them: with each row's highlights and the answer's JSON.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "models/ids.h"
#include "models/json.h"
#include "services/highlights/smart_highlights.h"
#include "store/mail_store.h"
#include "store/message_query.h"
#include "store/message_row.h"
#include "store/sqlite/database.h"
#include "support/mail_corpus.h"
#include "support/timing.h"

namespace corvane::store {
namespace {

namespace fs = std::filesystem;
using bench::Interleave;
using bench::Paired;
using bench::Summarize;
using bench::Summary;

int MessageCount() {
  const char* env = std::getenv("CORVANE_BENCH_MESSAGES");
  int n = env != nullptr ? std::atoi(env) : 0;
  return n > 0 ? n : 100000;
}

constexpr int kChunk = 50;
constexpr int kSyncEvery = 400;  // messages of new mail between two synchronisations
constexpr int kColdRuns = 5;

struct FolderSpec {
  const char* imap_name;
  const char* role;
  int weight;
};
constexpr FolderSpec kFolders[] = {{"INBOX", "inbox", 50},  {"Archive", "archive", 15}, {"Sent", "sent", 10},
                                   {"Drafts", "drafts", 5}, {"Trash", "trash", 5},       {"Junk", "junk", 5},
                                   {"Projects", "custom", 5}, {"Newsletters", "custom", 5}};
constexpr const char* kAccounts[] = {"acc-a", "acc-b", "acc-c", "acc-d"};
constexpr int kAccountWeights[] = {40, 30, 20, 10};

void Die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

class BenchStore {
 public:
  BenchStore() {
    if (const char* keep = std::getenv("CORVANE_BENCH_DIR"); keep != nullptr && *keep != '\0') {
      dir_ = keep;
      keep_ = true;
    } else {
      dir_ = fs::temp_directory_path() / ("corvane-bench-" + std::to_string(::getpid()));
    }
    auto store = Open();
    if (store->Counts().messages != MessageCount()) {
      store.reset();
      std::error_code ec;
      fs::remove_all(dir_, ec);
      store = Open();
      Generate(*store);
    }
    // The search index of mail the store holds is built in the background;
    // built here at once, it gives the figure of its cost.
    const double index_start = bench::WallMs();
    const int64_t backlog = store->SearchIndexBacklog();
    if (auto built = store->IndexSearchBacklog(); !built) Die("search index: " + built.error().Text());
    if (backlog > 0) index_seconds_ = (bench::WallMs() - index_start) / 1000;
    (void)store->CheckpointWAL();
    MessageQuery probe;
    probe.FolderID = models::ids::FolderID("acc-a", "INBOX");
    probe.Limit = 1;
    auto newest = store->QueryMessages(probe);
    if (!newest || newest->empty()) Die("the store holds no mail in acc-a::INBOX");
    sample_ = (*newest)[0];
  }
  ~BenchStore() {
    std::error_code ec;
    if (!keep_) fs::remove_all(dir_, ec);
  }

  std::unique_ptr<MailStore> Open() const {
    auto opened = MailStore::Open(dir_.string());
    if (!opened) Die("open: " + opened.error().Text());
    return std::move(*opened);
  }
  std::string DatabasePath() const { return (dir_ / "corvane.db").string(); }
  const models::MailMessage& sample() const { return sample_; }
  double build_seconds() const { return build_seconds_; }
  double index_seconds() const { return index_seconds_; }

 private:
  void Generate(MailStore& store) {
    const double start = bench::WallMs();
    std::vector<models::MailFolder> folders;
    std::vector<int> weights;
    for (size_t a = 0; a < std::size(kAccounts); ++a) {
      models::MailAccount acc;
      acc.ID = kAccounts[a];
      acc.DisplayName = kAccounts[a];
      acc.EmailAddress = std::string(kAccounts[a]) + "@example.org";
      acc.ProviderID = "custom";
      acc.IsEnabled = true;
      if (auto done = store.UpsertAccount(acc); !done) Die("account: " + done.error().Text());
      for (const FolderSpec& spec : kFolders) {
        models::MailFolder f;
        f.AccountID = acc.ID;
        f.IMAPName = spec.imap_name;
        f.ID = models::ids::FolderID(kAccounts[a], spec.imap_name);
        f.DisplayName = spec.imap_name;
        f.Role = spec.role;
        folders.push_back(f);
        weights.push_back(kAccountWeights[a] * spec.weight);
      }
    }
    if (auto done = store.UpsertFolders(folders); !done) Die("folders: " + done.error().Text());

    bench::CorpusShape shape;
    shape.body_loaded_percent = 90;
    shape.attachment_percent = 33;
    shape.attachment_min_bytes = 4 * 1024;
    shape.attachment_max_bytes = 12 * 1024;
    shape.inline_attachment_percent = 25;
    shape.senders = 3000;
    bench::MailCorpus corpus(42, shape);
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    std::vector<std::vector<models::MailMessage>> pending(folders.size());
    std::vector<uint32_t> next_uid(folders.size(), 1);
    int64_t date = 1672531200;  // 2023-01-01
    const int total = MessageCount();
    auto sync = [&] {
      for (auto& waiting : pending) {
        // Newest first, in chunks of 50, as a folder synchronisation stores them.
        std::reverse(waiting.begin(), waiting.end());
        for (size_t at = 0; at < waiting.size(); at += kChunk) {
          auto from = waiting.begin() + static_cast<long>(at);
          auto to = waiting.begin() + static_cast<long>(std::min(waiting.size(), at + kChunk));
          std::vector<models::MailMessage> chunk(std::make_move_iterator(from), std::make_move_iterator(to));
          if (auto done = store.UpsertMessages(chunk); !done) Die("write: " + done.error().Text());
        }
        waiting.clear();
      }
    };
    for (int i = 0; i < total; ++i) {
      date += 300 + static_cast<int64_t>(corpus.rng()() % 1200);
      size_t f = pick(corpus.rng());
      pending[f].push_back(corpus.Message(folders[f], next_uid[f]++, date));
      if ((i + 1) % kSyncEvery == 0) sync();
    }
    sync();
    store.CheckpointWALIfNeeded(0);
    build_seconds_ = (bench::WallMs() - start) / 1000;
  }

  fs::path dir_;
  bool keep_ = false;
  models::MailMessage sample_;
  double build_seconds_ = 0;
  double index_seconds_ = 0;
};

// Pages of the search index's tables, from SQLite's page statistics.
// The pages of one full-text index: its table's shadow tables.
double IndexMiB(const std::string& path, const std::string& table) {
  auto db = sqlite::Database::Open(path);
  if (!db) return 0;
  auto stmt = db->Prepare("SELECT COALESCE(SUM(pgsize), 0) FROM dbstat WHERE name LIKE ? || '%'");
  if (!stmt) return 0;
  stmt->BindText(1, table);
  auto row = stmt->Step();
  return row && *row ? static_cast<double>(stmt->Int(0)) / (1 << 20) : 0;
}

// A second connection to the store's file with the store's cache settings,
// for the bare statements.
class BareConnection {
 public:
  explicit BareConnection(const std::string& path) {
    auto db = sqlite::Database::OpenUnlocked(path);  // as the store opens its own
    if (!db) Die("open: " + db.error().Text());
    db_ = std::move(*db);
    if (auto done = db_.ExecScript("PRAGMA busy_timeout = 5000; PRAGMA cache_size = -32000; "
                                   "PRAGMA mmap_size = 67108864; PRAGMA temp_store = MEMORY;");
        !done) {
      Die("settings: " + done.error().Text());
    }
  }

  // What SQLite's planner makes of sql: the detail of each step of its
  // query plan, joined with "; ".
  std::string Plan(const std::string& sql) {
    auto stmt = db_.Prepare("EXPLAIN QUERY PLAN " + sql);
    if (!stmt) Die("prepare: " + stmt.error().Text() + ": " + sql);
    std::string plan;
    for (;;) {
      auto row = stmt->Step();
      if (!row) Die("step: " + row.error().Text());
      if (!*row) return plan;
      plan += (plan.empty() ? "" : "; ") + stmt->Text(3);
    }
  }

  // Prepares sql, binds the texts and then limit (when not 0), steps to the
  // end; answers the rows seen. With read_columns, each row's columns are
  // read too, each as what it holds, without a copy.
  size_t Step(const std::string& sql, const std::vector<std::string>& texts, int64_t limit = 0,
              bool read_columns = false) {
    auto stmt = db_.Prepare(sql);
    if (!stmt) Die("prepare: " + stmt.error().Text() + ": " + sql);
    int index = 1;
    for (const std::string& t : texts) stmt->BindText(index++, t);
    if (limit > 0) stmt->BindInt(index, limit);
    size_t rows = 0;
    std::vector<bool> integer;
    for (;;) {
      auto row = stmt->Step();
      if (!row) Die("step: " + row.error().Text());
      if (!*row) return rows;
      ++rows;
      if (read_columns) ReadColumns(*stmt, integer);
    }
  }

 private:
  // Each column as its type in the statement's first row says, with one
  // call per column as the store's row reading makes.
  void ReadColumns(const sqlite::Statement& stmt, std::vector<bool>& integer) {
    sqlite::Statement::RowLock lock(stmt);
    if (integer.empty()) {
      for (int col = 0, n = stmt.ColumnCount(); col < n; ++col) integer.push_back(stmt.Type(col) == SQLITE_INTEGER);
    }
    for (int col = 0, n = static_cast<int>(integer.size()); col < n; ++col) {
      if (integer[static_cast<size_t>(col)]) {
        sink_ += static_cast<uint64_t>(stmt.Int(col));
      } else {
        sink_ += stmt.TextView(col).size();
      }
    }
  }

  sqlite::Database db_;
  uint64_t sink_ = 0;  // keeps the reads from being optimised away
};

// The first call on a freshly opened store, kColdRuns times; the median.
double ColdMs(const BenchStore& bs, const std::function<void(MailStore&)>& work) {
  std::vector<double> runs;
  for (int i = 0; i < kColdRuns; ++i) {
    auto store = bs.Open();
    runs.push_back(bench::TimeMs([&] { work(*store); }));
  }
  return Summarize(runs).median;
}

// QueryMessages in interleaved pairs with a bare statement; answers the pairs
// and the rows of the view's last run. The caller frees a list after the
// call, outside the view's time.
Paired QueryBeside(MailStore& store, const MessageQuery& q, int pairs, const std::function<void()>& bare,
                   size_t& rows) {
  std::vector<models::MailMessage> got;
  return Interleave(
      pairs,
      [&] {
        auto list = store.QueryMessages(q);
        if (!list) Die(list.error().Text());
        got = std::move(*list);
        rows = got.size();
      },
      bare, [&] { got = {}; });
}

struct View {
  const char* name;
  void (*set)(MessageQuery&);
};

const View kListViews[] = {
    {"all accounts", [](MessageQuery&) {}},
    {"unified inbox", [](MessageQuery& q) { q.FolderRole = "inbox"; }},
    {"one folder", [](MessageQuery& q) { q.FolderID = "acc-b::INBOX"; }},
    {"unread", [](MessageQuery& q) { q.UnreadOnly = true; }},
    {"starred", [](MessageQuery& q) { q.StarredOnly = true; }},
    {"to-do", [](MessageQuery& q) { q.TodoOnly = true; }},
    {"with attachments", [](MessageQuery& q) { q.HasAttachOnly = true; }},
    {"unread in folder", [](MessageQuery& q) {
       q.FolderID = "acc-c::INBOX";
       q.UnreadOnly = true;
     }},
    {"account: unread", [](MessageQuery& q) {
       q.AccountID = "acc-c";
       q.UnreadOnly = true;
     }},
    {"account: to-do", [](MessageQuery& q) {
       q.AccountID = "acc-c";
       q.TodoOnly = true;
     }},
    {"account: folder unread", [](MessageQuery& q) {
       q.AccountID = "acc-c";
       q.FolderID = "acc-c::INBOX";
       q.UnreadOnly = true;
     }},
    {"account: drafts", [](MessageQuery& q) {
       q.AccountID = "acc-c";
       q.FolderRole = "drafts";
     }},
    {"account: sent", [](MessageQuery& q) {
       q.AccountID = "acc-d";
       q.FolderRole = "sent";
     }},
};

MessageQuery ListQuery(const View& v) {
  MessageQuery q;
  q.Limit = 2000;
  v.set(q);
  return q;
}

void ListViews(const BenchStore& bs, MailStore& store, BareConnection& bare, int pairs, int& unmet) {
  std::printf("\nList views, limit 2000: the view beside its bare statement, %d interleaved pairs\n", pairs);
  std::printf("  goal: at most 1.5 times the bare statement and under 20 ms warm\n");
  std::printf("  %-24s %6s %9s %9s %7s %7s %9s %8s %8s  %s\n", "view", "rows", "bare ms", "view ms", "ratio", "min",
              "cold ms", "columns", "records", "goal");
  std::vector<std::string> plans;
  int floor_over_goal = 0;
  for (const View& v : kListViews) {
    const MessageQuery q = ListQuery(v);
    const QueryPlan plan = PlanMessageQuery(q);
    const std::string sql = MessageQuerySql(q, plan);
    size_t rows = 0;
    Paired p = QueryBeside(store, q, pairs, [&] { bare.Step(sql, plan.args, plan.limit); }, rows);
    const double cold = ColdMs(bs, [&](MailStore& s) { (void)s.QueryMessages(q); });
    const Paired columns = Interleave(
        pairs, [&] { bare.Step(sql, plan.args, plan.limit, true); }, [&] { bare.Step(sql, plan.args, plan.limit); });
    const Summary ours = p.a(), base = p.b(), ratio = p.r();
    const bool met = ratio.median <= 1.5 && ours.median < 20;
    unmet += met ? 0 : 1;
    floor_over_goal += columns.r().median > 1.5 ? 1 : 0;
    const Paired built = QueryBeside(store, q, pairs, [&] { bare.Step(sql, plan.args, plan.limit, true); }, rows);
    const double records = built.r().median;
    std::printf("  %-24s %6zu %9.2f %9.2f %7.2f %7.2f %9.2f %8.2f %8.2f  %s\n", v.name, rows, base.median,
                ours.median, ratio.median, ratio.min, cold, columns.r().median, records, bench::Verdict(met));
    plans.push_back(std::string(v.name) + ": " + bare.Plan(sql));
  }
  std::printf("  columns: the bare statement with every column read, as a ratio to the bare statement\n");
  std::printf("  records: the view beside the statement with its columns read, as a ratio (what building adds)\n");
  std::printf("  views whose column reads alone take more than 1.5 times the bare statement: %d\n", floor_over_goal);
  // Each statement must walk the index its shape is meant for (query_indexes.h).
  std::printf("  query plans:\n");
  for (const std::string& plan : plans) std::printf("    %s\n", plan.c_str());
}

// A list as the page gets it: the rows, each row's highlights from its
// subject and snippet (the application adds them to every list row), and
// the answer's JSON text; each step's time beside the rows' own.
void ListAnswers(MailStore& store, int pairs) {
  std::printf("\nList answers as the page gets them, limit 2000, medians of %d runs\n", pairs);
  std::printf("  %-24s %8s %12s %8s %9s %7s\n", "view", "rows ms", "highlights", "json ms", "answer KiB", "ratio");
  for (const View* v : {&kListViews[0], &kListViews[1], &kListViews[3]}) {
    const MessageQuery q = ListQuery(*v);
    std::vector<double> rows_ms, highlights_ms, json_ms, ratio;
    size_t bytes = 0;
    for (int i = 0; i < pairs; ++i) {
      std::vector<models::MailMessage> got;
      rows_ms.push_back(bench::TimeMs([&] {
        auto list = store.QueryMessages(q);
        if (!list) Die(list.error().Text());
        got = std::move(*list);
      }));
      highlights_ms.push_back(bench::TimeMs([&] {
        for (auto& m : got) m.Highlights = services::ExtractSmartHighlights(m.Subject, m.Snippet);
      }));
      json_ms.push_back(bench::TimeMs([&] { bytes = models::ToJsonList(got).size(); }));
      ratio.push_back((rows_ms.back() + highlights_ms.back() + json_ms.back()) / rows_ms.back());
    }
    std::printf("  %-24s %8.2f %12.2f %8.2f %9.0f %7.2f\n", v->name, Summarize(rows_ms).median,
                Summarize(highlights_ms).median, Summarize(json_ms).median, static_cast<double>(bytes) / 1024,
                Summarize(ratio).median);
  }
  std::printf("  ratio: the whole answer's time to the rows' own\n");
}

// A list read right after a write of this store (a message marked read, as
// the reader marks one before the list shows again), beside the same read
// once more with no write between. A connection keeps its page cache only
// while the file is unchanged since its last read, or changed by itself.
void AfterAWrite(const BenchStore& bs, MailStore& store, int pairs) {
  std::printf("\nList views right after a write of the store, beside the same read again, %d pairs\n", pairs);
  std::printf("  %-24s %14s %9s %7s\n", "view", "after write ms", "again ms", "ratio");
  const models::MailMessage& marked = bs.sample();
  for (const View* v : {&kListViews[0], &kListViews[2], &kListViews[3]}) {
    const MessageQuery q = ListQuery(*v);
    std::vector<double> after, again, ratio;
    std::vector<models::MailMessage> got;
    auto read = [&] {
      return bench::TimeMs([&] {
        auto list = store.QueryMessages(q);
        if (!list) Die(list.error().Text());
        got = std::move(*list);
      });
    };
    for (int i = 0; i < pairs; ++i) {
      if (auto done = store.UpdateMessageRead(marked.ID, i % 2 == 0 ? !marked.IsRead : marked.IsRead); !done) {
        Die("mark: " + done.error().Text());
      }
      after.push_back(read());
      got = {};
      again.push_back(read());
      got = {};
      ratio.push_back(after.back() / again.back());
    }
    std::printf("  %-24s %14.2f %9.2f %7.2f\n", v->name, Summarize(after).median, Summarize(again).median,
                Summarize(ratio).median);
  }
  (void)store.UpdateMessageRead(marked.ID, marked.IsRead);
}

// A figure with an absolute goal, beside the plain statements that define it.
struct Figure {
  const char* name;
  double goal_ms;
  std::function<size_t(MailStore&)> ours;   // answers rows (or the count) for the table
  std::function<void(BareConnection&)> plain;
};

void Figures(const char* title, const BenchStore& bs, MailStore& store, BareConnection& bare,
             const std::vector<Figure>& figures, int pairs, int& unmet) {
  std::printf("\n%s, %d interleaved pairs with the plain statements\n", title, pairs);
  std::printf("  %-24s %8s %9s %9s %7s %9s  %s\n", "figure", "answer", "plain ms", "ours ms", "ratio", "cold ms",
              "goal");
  for (const Figure& f : figures) {
    size_t answer = 0;
    Paired p = Interleave(
        pairs, [&] { answer = f.ours(store); }, [&] { f.plain(bare); });
    const double cold = ColdMs(bs, [&](MailStore& s) { (void)f.ours(s); });
    const Summary ours = p.a(), base = p.b(), ratio = p.r();
    const bool met = ours.median < f.goal_ms;
    unmet += met ? 0 : 1;
    std::printf("  %-24s %8zu %9.2f %9.2f %7.2f %9.2f  < %.0f ms: %s\n", f.name, answer, base.median, ours.median,
                ratio.median, cold, f.goal_ms, bench::Verdict(met));
  }
}

void Counts(const BenchStore& bs, MailStore& store, BareConnection& bare, int pairs, int& unmet) {
  const models::MailMessage& m = bs.sample();
  auto count = [](BareConnection& b, const char* sql) { b.Step(sql, {}); };
  std::vector<Figure> figures = {
      {"Counts", 2, [](MailStore& s) { return static_cast<size_t>(s.Counts().messages); },
       [&](BareConnection& b) {
         count(b, "SELECT COUNT(*) FROM accounts");
         count(b, "SELECT COUNT(*) FROM messages");
         count(b, "SELECT COUNT(*) FROM attachments WHERE is_inline = 0");
       }},
      {"TotalInboxUnread", 2, [](MailStore& s) { return static_cast<size_t>(s.TotalInboxUnread()); },
       [&](BareConnection& b) {
         count(b, "SELECT COUNT(*) FROM messages WHERE folder_role = 'inbox' AND is_read = 0");
       }},
      {"CountStarred", 2, [](MailStore& s) { return static_cast<size_t>(s.CountStarred()); },
       [&](BareConnection& b) {
         count(b, "SELECT COUNT(*) FROM messages WHERE is_starred = 1 AND folder_role != 'trash'");
       }},
      {"CountTodos", 2, [](MailStore& s) { return static_cast<size_t>(s.CountTodos()); },
       [&](BareConnection& b) {
         count(b,
               "SELECT COUNT(*) FROM messages WHERE (snooze_until > 0 OR label != '' OR note != '') AND "
               "folder_role != 'trash'");
       }},
      {"CountAttachments", 2, [](MailStore& s) { return static_cast<size_t>(s.CountAttachments()); },
       [&](BareConnection& b) {
         count(b,
               "SELECT COUNT(*) FROM attachments a JOIN messages m ON m.id = a.message_id "
               "WHERE a.is_inline = 0 AND m.folder_role != 'trash'");
       }},
      {"CountCorrespondence", 2,
       [&](MailStore& s) {
         auto c = s.CountCorrespondence(&m);
         return static_cast<size_t>(c.same_subject + c.same_sender);
       },
       [&](BareConnection& b) {
         b.Step("SELECT COUNT(*) FROM messages WHERE from_address = ? COLLATE NOCASE AND folder_role NOT IN "
                "('trash', 'junk')",
                {m.From.Address});
         // The subject key of the sample, as NormalizeSubject gives it for
         // these generated subjects: the topic without its reply prefix.
         std::string key = m.Subject.starts_with("Re: ") ? m.Subject.substr(4)
                            : m.Subject.starts_with("Fwd: ") ? m.Subject.substr(5)
                                                             : m.Subject;
         b.Step("SELECT subject FROM messages WHERE folder_role NOT IN ('trash', 'junk') AND subject LIKE ? "
                "LIMIT 200",
                {"%" + key + "%"});
       }},
  };
  Figures("Counts", bs, store, bare, figures, pairs, unmet);

  std::vector<Figure> pages = {
      {"FetchContacts", 100,
       [](MailStore& s) {
         auto got = s.FetchContacts();
         return got ? got->size() : 0;
       },
       [&](BareConnection& b) {
         count(b, "SELECT address FROM vip_contacts");
         count(b,
               "SELECT from_address, from_name, account_id, date_unix FROM messages WHERE from_address != '' AND "
               "folder_role != 'trash' ORDER BY date_unix DESC");
       }},
      {"FetchAttachmentCatalog", 100,
       [](MailStore& s) {
         auto got = s.FetchAttachmentCatalog();
         return got ? got->size() : 0;
       },
       [&](BareConnection& b) {
         count(b,
               "SELECT a.id, a.message_id, m.account_id, a.filename, a.mime_type, a.size, m.subject, m.from_name, "
               "m.from_address, m.date_unix FROM attachments a JOIN messages m ON m.id = a.message_id "
               "WHERE a.is_inline = 0 AND m.folder_role != 'trash' ORDER BY m.date_unix DESC");
       }},
  };
  Figures("Contacts and attachment catalogue", bs, store, bare, pages, pairs, unmet);
}

// The plain query of a search: the reader's columns under the search's own
// LIKE conditions, newest first, as the list query is defined.
std::string PlainSearchSql(const QueryPlan& plan) {
  return std::string("SELECT ") + kMessageReadColumns + " FROM messages" + plan.where +
         " ORDER BY date_unix DESC LIMIT ?";
}

void Searches(const BenchStore& bs, MailStore& store, BareConnection& bare, int pairs, int& unmet) {
  struct Search {
    const char* text;
    bool goal;  // the searches that find nothing carry the goal
  };
  const Search searches[] = {
      {"zzqxj", true},          {"from:nobody@nowhere", true}, {"invoice", false},
      {"Quarterly REPORT", false}, {"会议", false},              {"from:anna", false},
      {"subject:re:", false},   {"to:team", false},            {"50%", false},
  };
  std::printf("\nSearches, limit 2000: the plain LIKE query beside QueryMessages, %d interleaved pairs\n", pairs);
  std::printf("  goal: a search that finds nothing at least twice as fast as the plain query\n");
  std::printf("  %-22s %6s %9s %9s %8s %9s  %s\n", "search", "rows", "plain ms", "ours ms", "speedup", "cold ms",
              "goal");
  for (const Search& s : searches) {
    MessageQuery q;
    q.Limit = 2000;
    q.SearchText = s.text;
    const QueryPlan plan = PlanMessageQuery(q);
    const std::string plain_sql = PlainSearchSql(plan);
    size_t rows = 0, plain_rows = 0;
    Paired p = QueryBeside(store, q, pairs, [&] { plain_rows = bare.Step(plain_sql, plan.args, plan.limit); }, rows);
    const double cold = ColdMs(bs, [&](MailStore& st) { (void)st.QueryMessages(q); });
    std::vector<double> speedup;
    for (double r : p.ratio) speedup.push_back(r > 0 ? 1 / r : 0);
    const Summary su = Summarize(speedup);
    std::string verdict = "-";
    if (s.goal) {
      const bool met = su.median >= 2 && rows == plain_rows;
      unmet += met ? 0 : 1;
      verdict = std::string("at least 2x: ") + bench::Verdict(met);
    }
    if (rows != plain_rows) verdict += " (ROWS DIFFER: " + std::to_string(plain_rows) + " plain)";
    std::printf("  %-22s %6zu %9.2f %9.2f %8.2f %9.2f  %s\n", s.text, rows, p.b().median, p.a().median, su.median,
                cold, verdict.c_str());
  }
}

}  // namespace
}  // namespace corvane::store

int main() {
  using namespace corvane;
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("store queries: %s at start, %ld processors\n", bench::MachineLoad().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
  store::BenchStore bs;
  const std::string path = bs.DatabasePath();
  std::printf("store: %d messages, %.1f MiB", store::MessageCount(),
              static_cast<double>(std::filesystem::file_size(path)) / (1 << 20));
  if (bs.build_seconds() > 0) std::printf(", built in %.1f s", bs.build_seconds());
  std::printf("\n");
  std::printf("search index: %.1f MiB, subject index: %.1f MiB", store::IndexMiB(path, "messages_search"),
              store::IndexMiB(path, "messages_subject_search"));
  if (bs.index_seconds() > 0) {
    std::printf(", built in %.1f s for the mail already stored (what was missing)", bs.index_seconds());
  }
  std::printf("\n");
  auto main_store = bs.Open();
  store::BareConnection bare(path);
  const int pairs = bench::PairsFromEnv(15);
  int unmet = 0;
  // CORVANE_BENCH_ONLY=lists, counts or searches runs one part (quick checks).
  const char* only_env = std::getenv("CORVANE_BENCH_ONLY");
  const std::string only = only_env != nullptr ? only_env : "";
  if (only.empty() || only == "lists") {
    store::ListViews(bs, *main_store, bare, pairs, unmet);
    store::AfterAWrite(bs, *main_store, pairs);
    store::ListAnswers(*main_store, pairs);
  }
  if (only.empty() || only == "counts") store::Counts(bs, *main_store, bare, pairs, unmet);
  if (only.empty() || only == "searches") store::Searches(bs, *main_store, bare, pairs, unmet);
  std::printf("\n%s at end; %d goal%s not met\n", bench::MachineLoad().c_str(), unmet, unmet == 1 ? "" : "s");
  return 0;
}
