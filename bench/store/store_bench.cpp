// Write and open costs of a full-sized mail store.
//
// Builds one store of kMessages messages (CORVANE_BENCH_MESSAGES overrides)
// the way the sync engine does: chunks of 50 through UpsertMessages, every
// message with a Message-ID (so the placeholder lookup runs), 60% with an
// HTML body, 10% with an attachment, spread over 20 folders of which the
// inbox holds half. Then measures further chunks into the grown inbox, a
// header re-synchronisation of stored messages, and opening the file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "models/ids.h"
#include "store/mail_store.h"
#include "store/sqlite/database.h"

namespace {

using corvane::Time;
namespace ids = corvane::models::ids;
using corvane::models::MailAttachment;
using corvane::models::MailFolder;
using corvane::models::MailMessage;
using corvane::store::MailStore;
using Clock = std::chrono::steady_clock;

constexpr int kChunk = 50;
constexpr int kFolders = 20;

int MessageCount() {
  const char* env = std::getenv("CORVANE_BENCH_MESSAGES");
  int n = env != nullptr ? std::atoi(env) : 0;
  return n > 0 ? n : 100000;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class Corpus {
 public:
  explicit Corpus(unsigned seed) : rng_(seed) {}

  std::string Text(size_t min_bytes, size_t max_bytes) {
    static const char* kWords[] = {"meeting", "invoice", "project", "update", "tomorrow", "please", "review",
                                   "attached", "thanks", "regards", "schedule", "budget", "quarter", "report",
                                   "发票", "会议", "の", "お知らせ"};
    size_t target = std::uniform_int_distribution<size_t>(min_bytes, max_bytes)(rng_);
    std::string out;
    out.reserve(target + 16);
    while (out.size() < target) {
      out += kWords[rng_() % (sizeof(kWords) / sizeof(kWords[0]))];
      out += (rng_() % 12 == 0) ? ".\n" : " ";
    }
    return out;
  }

  std::string Bytes(size_t min_bytes, size_t max_bytes) {
    size_t n = std::uniform_int_distribution<size_t>(min_bytes, max_bytes)(rng_);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(rng_());
    return out;
  }

  MailMessage Message(const MailFolder& folder, uint32_t uid, int serial) {
    MailMessage m;
    m.ID = ids::MessageID(folder.ID, uid);
    m.AccountID = folder.AccountID;
    m.FolderID = folder.ID;
    m.FolderRole = folder.Role;
    m.UID = uid;
    m.MessageIDHeader = "<" + std::to_string(serial) + "." + std::to_string(rng_()) + "@mail.example.org>";
    m.Subject = Text(20, 80);
    int sender = static_cast<int>(rng_() % 2000);
    m.From = {"Sender " + std::to_string(sender), "sender" + std::to_string(sender) + "@example.org"};
    m.To = std::vector<corvane::models::EmailAddress>{{"Me", "me@example.org"}};
    if (rng_() % 4 == 0) m.Cc = std::vector<corvane::models::EmailAddress>{{"Team", "team@example.org"}};
    m.Date = Time::FromUnix(1600000000 + serial * 60);
    m.Snippet = Text(80, 200);
    m.TextBody = Text(500, 4000);
    if (rng_() % 10 < 6) m.HTMLBody = "<html><body><p>" + Text(3000, 20000) + "</p></body></html>";
    m.IsBodyLoaded = true;
    m.IsRead = rng_() % 3 != 0;
    if (rng_() % 10 == 0) {
      MailAttachment a;
      a.ID = ids::AttachmentID(m.ID, 1);
      a.Filename = "document-" + std::to_string(serial) + ".pdf";
      a.MIMEType = "application/pdf";
      a.RawData = Bytes(8 * 1024, 120 * 1024);
      a.Size = static_cast<int64_t>(a.RawData.size());
      m.Attachments.push_back(std::move(a));
    }
    m.Size = static_cast<int64_t>(m.TextBody.size() + m.HTMLBody.size() + 2000);
    return m;
  }

 private:
  std::mt19937 rng_;
};

struct BuiltStore {
  std::filesystem::path dir;
  std::vector<MailFolder> folders;
  std::vector<uint32_t> next_uid;
  int serial = 0;
};

std::vector<MailFolder> MakeFolders() {
  static const char* kRoles[] = {"inbox", "sent", "drafts", "archive", "junk", "trash"};
  std::vector<MailFolder> out;
  for (int i = 0; i < kFolders; ++i) {
    MailFolder f;
    f.AccountID = "acc";
    f.IMAPName = i == 0 ? "INBOX" : "Folder " + std::to_string(i);
    f.ID = ids::FolderID(f.AccountID, f.IMAPName);
    f.DisplayName = f.IMAPName;
    f.Role = i < 6 ? kRoles[i] : "custom";
    out.push_back(f);
  }
  return out;
}

BuiltStore* g_built = nullptr;

// The built store opened again, or nullptr after marking the benchmark failed.
std::unique_ptr<MailStore> OpenBuilt(benchmark::State& state) {
  if (g_built == nullptr) {
    state.SkipWithError("store not built");
    return nullptr;
  }
  auto store = MailStore::Open(g_built->dir.string());
  if (!store) {
    state.SkipWithError(store.error().Text().c_str());
    return nullptr;
  }
  return std::move(*store);
}

void RemoveBuilt() {
  if (g_built == nullptr) return;
  std::error_code ec;
  std::filesystem::remove_all(g_built->dir, ec);
}

void BM_BuildStore(benchmark::State& state) {
  for (auto _ : state) {
    auto* built = new BuiltStore;
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-store-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      state.SkipWithError("mkdtemp failed");
      return;
    }
    built->dir = tmpl;
    g_built = built;
    std::atexit(RemoveBuilt);
    auto store = MailStore::Open(built->dir.string());
    if (!store) {
      state.SkipWithError(store.error().Text().c_str());
      return;
    }
    corvane::models::MailAccount acc;
    acc.ID = "acc";
    acc.DisplayName = "Bench";
    acc.IsEnabled = true;
    (void)(*store)->UpsertAccount(acc);
    built->folders = MakeFolders();
    built->next_uid.assign(kFolders, 1);
    (void)(*store)->UpsertFolders(built->folders);

    const int total = MessageCount();
    Corpus corpus(42);
    // Folder 0 (the inbox) gets half of the mail; the rest is spread evenly.
    // Each chunk goes to one folder, as a folder synchronisation writes.
    double write_ms = 0;
    int written = 0;
    const int buckets = 10;
    const int inbox_total = total / 2;
    std::vector<double> bucket_ms(buckets, 0);
    std::vector<int> bucket_chunks(buckets, 0);
    int chunk_index = 0;
    while (written < total) {
      int f = (chunk_index++ % 2 == 0) ? 0 : 1 + (chunk_index / 2) % (kFolders - 1);
      std::vector<MailMessage> chunk;
      int n = std::min(kChunk, total - written);
      for (int i = 0; i < n; ++i) chunk.push_back(corpus.Message(built->folders[f], built->next_uid[f]++, built->serial++));
      int inbox_before = static_cast<int>(built->next_uid[0]) - 1 - (f == 0 ? n : 0);
      auto start = Clock::now();
      auto done = (*store)->UpsertMessages(chunk);
      double ms = Ms(Clock::now() - start);
      if (!done) {
        state.SkipWithError(done.error().Text().c_str());
        return;
      }
      write_ms += ms;
      written += n;
      if (f == 0 && inbox_total > 0) {
        int b = std::min(buckets - 1, inbox_before * buckets / inbox_total);
        bucket_ms[b] += ms;
        bucket_chunks[b]++;
      }
    }
    (void)(*store)->Close();
    state.counters["messages"] = written;
    state.counters["msgs_per_s"] = written / (write_ms / 1000.0);
    std::printf("\nBuilt %d messages in %.1f s of UpsertMessages: %.0f messages/s; file %.1f MiB\n", written,
                write_ms / 1000.0, written / (write_ms / 1000.0),
                static_cast<double>(std::filesystem::file_size(built->dir / "corvane.db")) / (1 << 20));
    std::printf("Chunk of %d into the inbox as it grows (mean ms per chunk):\n", kChunk);
    for (int b = 0; b < buckets; ++b) {
      if (bucket_chunks[b] == 0) continue;
      std::printf("  inbox %6d..%6d messages: %8.2f ms\n", b * inbox_total / buckets, (b + 1) * inbox_total / buckets,
                  bucket_ms[b] / bucket_chunks[b]);
    }
    std::fflush(stdout);
  }
}
BENCHMARK(BM_BuildStore)->Iterations(1)->Unit(benchmark::kSecond);

// Steady state: one more chunk of new mail into the grown inbox.
void BM_UpsertNewChunkIntoInbox(benchmark::State& state) {
  auto store = OpenBuilt(state);
  if (!store) return;
  Corpus corpus(7);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<MailMessage> chunk;
    for (int i = 0; i < kChunk; ++i) {
      chunk.push_back(corpus.Message(g_built->folders[0], g_built->next_uid[0]++, g_built->serial++));
    }
    state.ResumeTiming();
    if (auto done = store->UpsertMessages(chunk); !done) state.SkipWithError(done.error().Text().c_str());
  }
  state.counters["msgs_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kChunk,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UpsertNewChunkIntoInbox)->Iterations(40)->Unit(benchmark::kMillisecond);

// A header synchronisation of mail already stored: the merge path, no bodies.
void BM_ResyncStoredHeaders(benchmark::State& state) {
  auto store = OpenBuilt(state);
  if (!store) return;
  Corpus corpus(9);
  uint32_t uid = 1;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<MailMessage> chunk;
    for (int i = 0; i < kChunk; ++i) {
      MailMessage m = corpus.Message(g_built->folders[0], uid++, i);
      m.TextBody.clear();
      m.HTMLBody.clear();
      m.IsBodyLoaded = false;
      m.Attachments.clear();
      chunk.push_back(std::move(m));
    }
    state.ResumeTiming();
    if (auto done = store->UpsertMessages(chunk); !done) state.SkipWithError(done.error().Text().c_str());
  }
}
BENCHMARK(BM_ResyncStoredHeaders)->Iterations(40)->Unit(benchmark::kMillisecond);

// Opening the full file: connection settings and the schema step.
void BM_OpenStore(benchmark::State& state) {
  for (auto _ : state) {
    auto store = OpenBuilt(state);
    if (!store) return;
    state.PauseTiming();
    (void)store->Close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenStore)->Iterations(20)->Unit(benchmark::kMillisecond);

// The first open of a full file written before the Message-ID index existed:
// the schema step builds it once.
void BM_OpenStoreAddingIndex(benchmark::State& state) {
  if (g_built == nullptr) {
    state.SkipWithError("store not built");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto db = corvane::store::sqlite::Database::Open((g_built->dir / "corvane.db").string());
      if (!db || !db->ExecScript("DROP INDEX IF EXISTS idx_messages_folder_message_id")) {
        state.SkipWithError("could not drop the index");
        return;
      }
    }
    state.ResumeTiming();
    auto store = OpenBuilt(state);
    if (!store) return;
    state.PauseTiming();
    (void)store->Close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenStoreAddingIndex)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
