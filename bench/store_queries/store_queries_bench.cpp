// Speed of the list, search, count, contact and attachment views over a store
// of 100,000 messages (four accounts, every folder role, bodies of about one
// kilobyte, a third with an attachment of 4 to 12 kilobytes). The store is
// generated once into a temporary folder, which is removed at exit. Each
// benchmark's label names its goal. With CORVANE_BENCH_DIR set, the store is kept in that folder and
// reused by the next run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "models/ids.h"
#include "store/mail_store.h"

namespace corvane::store {
namespace {

constexpr int kMessages = 100000;
constexpr int kChunk = 1000;

const char* const kWords[] = {"report", "invoice", "meeting", "schedule", "release", "budget", "review",
                              "offer",  "shipping", "order", "update",  "weekly",  "plan",    "design",
                              "travel", "contract", "team",  "launch",  "survey",  "support", "account"};
const char* const kRoles[] = {"inbox", "inbox", "inbox", "inbox", "inbox", "inbox", "inbox", "inbox", "inbox",
                              "inbox", "inbox", "inbox", "archive", "archive", "archive", "sent", "sent",
                              "trash", "junk", "drafts"};

std::string Words(std::mt19937& rng, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += kWords[rng() % std::size(kWords)];
  }
  return out;
}

class BenchStore {
 public:
  static BenchStore& Get() {
    static BenchStore instance;
    return instance;
  }
  MailStore& store() { return *store_; }
  const models::MailMessage& sample() const { return sample_; }

 private:
  BenchStore() {
    if (const char* keep = std::getenv("CORVANE_BENCH_DIR"); keep != nullptr && *keep != '\0') {
      dir_ = keep;
      keep_ = true;
    } else {
      dir_ = std::filesystem::temp_directory_path() / ("corvane-bench-" + std::to_string(::getpid()));
    }
    auto opened = MailStore::Open(dir_.string());
    if (!opened) {
      std::fprintf(stderr, "open: %s\n", opened.error().Text().c_str());
      std::abort();
    }
    store_ = std::move(*opened);
    MessageQuery probe;
    probe.FolderID = "acc-a::inbox";
    auto existing = store_->QueryMessages(probe);
    if (!existing || existing->empty()) {
      Generate();
      existing = store_->QueryMessages(probe);
    }
    // The reader's counts for the newest message of one inbox.
    if (existing && !existing->empty()) sample_ = (*existing)[0];
  }

  void Generate() {
    const char* accounts[] = {"acc-a", "acc-b", "acc-c", "acc-d"};
    for (const char* id : accounts) {
      models::MailAccount a;
      a.ID = id;
      a.DisplayName = id;
      a.EmailAddress = std::string(id) + "@bench.test";
      a.ProviderID = "custom";
      a.IsEnabled = true;
      (void)store_->UpsertAccount(a);
    }
    std::mt19937 rng(42);
    const int64_t newest = 1767225600;
    std::vector<models::MailMessage> chunk;
    for (int i = 0; i < kMessages; ++i) {
      models::MailMessage m;
      const char* account = accounts[rng() % 4];
      const char* role = kRoles[rng() % std::size(kRoles)];
      m.AccountID = account;
      m.FolderRole = role;
      m.FolderID = models::ids::FolderID(account, role);
      m.UID = static_cast<uint32_t>(i + 1);
      m.ID = models::ids::MessageID(m.FolderID, m.UID);
      const int sender = static_cast<int>(rng() % 3000);
      m.From = {"Sender " + std::to_string(sender), "sender" + std::to_string(sender) + "@example.com"};
      m.To = std::vector<models::EmailAddress>{{"Me", std::string(account) + "@bench.test"}};
      m.Cc = std::vector<models::EmailAddress>{};
      m.Subject = (rng() % 5 == 0 ? "Re: " : "") + Words(rng, 5);
      m.Date = Time::FromUnix(newest - i * 90 - static_cast<int64_t>(rng() % 60));
      m.TextBody = Words(rng, 150);
      m.Snippet = m.TextBody.substr(0, 120);
      m.IsBodyLoaded = rng() % 3 != 0;
      if (!m.IsBodyLoaded) m.TextBody.clear();
      m.IsRead = rng() % 5 != 0;
      m.IsStarred = rng() % 20 == 0;
      if (rng() % 50 == 0) m.Label = "follow-up";
      if (rng() % 100 == 0) m.Note = "call back";
      if (rng() % 100 == 0) m.SnoozeUntil = Time::FromUnix(newest + 86400);
      m.Size = 2000 + static_cast<int64_t>(rng() % 50000);
      if (rng() % 3 == 0) {
        models::MailAttachment att;
        att.Filename = Words(rng, 1) + ".pdf";
        att.MIMEType = "application/pdf";
        // Stored bytes make each attachment row fill a page of its own, as
        // real files do, which is what the catalogue must not read.
        att.RawData = std::string(4096 + rng() % 8192, 'x');
        att.Size = static_cast<int64_t>(att.RawData.size());
        att.IsInline = rng() % 4 == 0;
        m.Attachments.push_back(att);
        m.HasAttachments = true;
      }
      chunk.push_back(std::move(m));
      if (chunk.size() == kChunk) {
        if (auto done = store_->UpsertMessages(chunk); !done) {
          std::fprintf(stderr, "write: %s\n", done.error().Text().c_str());
          std::abort();
        }
        chunk.clear();
      }
    }
    (void)store_->CheckpointWAL();
  }
  ~BenchStore() {
    store_.reset();
    std::error_code ec;
    if (!keep_) std::filesystem::remove_all(dir_, ec);
  }

  std::filesystem::path dir_;
  bool keep_ = false;
  std::unique_ptr<MailStore> store_;
  models::MailMessage sample_;
};

// Runs a list-producing view and reports how many rows its last run gave.
template <typename F>
void RunList(benchmark::State& state, F list) {
  MailStore& s = BenchStore::Get().store();
  size_t rows = 0;
  for (auto _ : state) {
    auto got = list(s);
    if (!got) state.SkipWithError(got.error().Text().c_str());
    rows = got ? got->size() : 0;
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void RunQuery(benchmark::State& state, MessageQuery q) {
  RunList(state, [&](MailStore& s) { return s.QueryMessages(q); });
}

MessageQuery ListQuery(void (*set)(MessageQuery&)) {
  MessageQuery q;
  q.Limit = 2000;
  set(q);
  return q;
}

void BM_ListAllAccounts(benchmark::State& state) { RunQuery(state, ListQuery([](MessageQuery&) {})); }
void BM_ListUnifiedInbox(benchmark::State& state) {
  RunQuery(state, ListQuery([](MessageQuery& q) { q.FolderRole = "inbox"; }));
}
void BM_ListFolder(benchmark::State& state) {
  RunQuery(state, ListQuery([](MessageQuery& q) { q.FolderID = "acc-b::inbox"; }));
}
void BM_ListUnread(benchmark::State& state) {
  RunQuery(state, ListQuery([](MessageQuery& q) { q.UnreadOnly = true; }));
}
void BM_ListStarred(benchmark::State& state) {
  RunQuery(state, ListQuery([](MessageQuery& q) { q.StarredOnly = true; }));
}
void BM_ListTodo(benchmark::State& state) {
  RunQuery(state, ListQuery([](MessageQuery& q) { q.TodoOnly = true; }));
}
void BM_ListUnreadInFolder(benchmark::State& state) {
  RunQuery(state, ListQuery([](MessageQuery& q) {
             q.FolderID = "acc-c::inbox";
             q.UnreadOnly = true;
           }));
}
// The views as the App asks for them with one account selected.
void BM_ListAccountUnread(benchmark::State& state) {
  RunQuery(state, ListQuery([](MessageQuery& q) {
             q.AccountID = "acc-c";
             q.UnreadOnly = true;
           }));
}
void BM_ListAccountTodo(benchmark::State& state) {
  RunQuery(state, ListQuery([](MessageQuery& q) {
             q.AccountID = "acc-c";
             q.TodoOnly = true;
           }));
}
void BM_ListAccountFolderUnread(benchmark::State& state) {
  RunQuery(state, ListQuery([](MessageQuery& q) {
             q.AccountID = "acc-c";
             q.FolderID = "acc-c::inbox";
             q.UnreadOnly = true;
           }));
}
void BM_ListAccountDrafts(benchmark::State& state) {
  RunQuery(state, ListQuery([](MessageQuery& q) {
             q.AccountID = "acc-c";
             q.FolderRole = "drafts";
           }));
}
void BM_SearchNoMatch(benchmark::State& state) {
  RunQuery(state, ListQuery([](MessageQuery& q) { q.SearchText = "zzqxj"; }));
}
void BM_SearchFromNoMatch(benchmark::State& state) {
  RunQuery(state, ListQuery([](MessageQuery& q) { q.SearchText = "from:nobody@nowhere"; }));
}

template <typename F>
void RunCount(benchmark::State& state, F count) {
  MailStore& s = BenchStore::Get().store();
  for (auto _ : state) benchmark::DoNotOptimize(count(s));
}

void BM_Counts(benchmark::State& state) {
  RunCount(state, [](MailStore& s) { return s.Counts().messages; });
}
void BM_TotalInboxUnread(benchmark::State& state) {
  RunCount(state, [](MailStore& s) { return s.TotalInboxUnread(); });
}
void BM_CountStarred(benchmark::State& state) {
  RunCount(state, [](MailStore& s) { return s.CountStarred(); });
}
void BM_CountTodos(benchmark::State& state) {
  RunCount(state, [](MailStore& s) { return s.CountTodos(); });
}
void BM_CountAttachments(benchmark::State& state) {
  RunCount(state, [](MailStore& s) { return s.CountAttachments(); });
}
void BM_CountCorrespondence(benchmark::State& state) {
  const models::MailMessage& m = BenchStore::Get().sample();
  RunCount(state, [&](MailStore& s) { return s.CountCorrespondence(&m).same_sender; });
}

void BM_FetchContacts(benchmark::State& state) {
  RunList(state, [](MailStore& s) { return s.FetchContacts(); });
}
void BM_FetchAttachmentCatalog(benchmark::State& state) {
  RunList(state, [](MailStore& s) { return s.FetchAttachmentCatalog(); });
}

#define GOAL(bm, text) BENCHMARK(bm)->Unit(benchmark::kMillisecond)->Name(#bm " (goal " text ")")

GOAL(BM_ListAllAccounts, "< 20 ms");
GOAL(BM_ListUnifiedInbox, "< 20 ms");
GOAL(BM_ListFolder, "< 20 ms");
GOAL(BM_ListUnread, "< 20 ms");
GOAL(BM_ListStarred, "< 20 ms");
GOAL(BM_ListTodo, "< 20 ms");
GOAL(BM_ListUnreadInFolder, "< 20 ms");
GOAL(BM_ListAccountUnread, "< 20 ms");
GOAL(BM_ListAccountTodo, "< 20 ms");
GOAL(BM_ListAccountFolderUnread, "< 20 ms");
GOAL(BM_ListAccountDrafts, "< 20 ms");
GOAL(BM_Counts, "< 2 ms");
GOAL(BM_TotalInboxUnread, "< 2 ms");
GOAL(BM_CountStarred, "< 2 ms");
GOAL(BM_CountTodos, "< 2 ms");
GOAL(BM_CountAttachments, "< 2 ms");
GOAL(BM_CountCorrespondence, "< 2 ms");
GOAL(BM_SearchNoMatch, "< 250 ms");
GOAL(BM_SearchFromNoMatch, "< 250 ms");
GOAL(BM_FetchContacts, "< 100 ms");
GOAL(BM_FetchAttachmentCatalog, "< 100 ms");

}  // namespace
}  // namespace corvane::store
