// Full synchronisation of an account on the Dovecot test fixture: 20,000
// inbox messages (CORVANE_BENCH_MESSAGES overrides) and 1,000 in each of the
// five special folders, so that a first synchronisation fetches the headers
// of the inbox's newest 500 and of each special folder's newest 300.
//
// Figures, each beside a baseline of the same run (bench/support/timing.h):
//   - a first synchronisation into an empty store (folder list, searches,
//     header fetches, parsing, storing, events) against the ceiling: the same
//     header fetches (same folders, same chunks of 50 UIDs, newest first) by
//     a reader that only counts the answer's bytes. Interleaved pairs
//     (CORVANE_BENCH_PAIRS overrides the 7); each gives the synchronisation's
//     share of the ceiling's rate (goal: at least 50%);
//   - an unchanged re-synchronisation (goal: under 1 s);
//   - IDLE push: from a delivery (doveadm save) to "mail:new-arrivals",
//     beside a bare IDLE client on the same inbox that shows when Dovecot
//     itself reports the change (goal: under 1 s beyond that).
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocols/imap/client.h"
#include "protocols/imap/responses.h"
#include "security/vault.h"
#include "services/sync/engine.h"
#include "services/sync/folder_plan.h"
#include "services/sync/push_plan.h"
#include "store/mail_store.h"
#include "support/dovecot.h"
#include "support/loopback.h"
#include "support/temp_dir.h"
#include "support/timing.h"

namespace {

using namespace std::chrono_literals;
using corvane::Context;
using corvane::bench::Summarize;
using corvane::protocols::imap::DialIMAP;
using corvane::protocols::imap::IMAPClient;
using corvane::testing::Dovecot;
namespace services = corvane::services;

constexpr int kSpecialMessages = 1000;
constexpr int kDeliveries = 5;
const std::vector<std::string> kSpecialFolders = {"Sent", "Drafts", "Trash", "Junk", "Archive"};

std::string g_user;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

std::string Message(int n) {
  std::string body;
  for (int i = 0; i < 30; ++i) {
    body += "Line " + std::to_string(i) + " of the body of message " + std::to_string(n) + ".\r\n";
  }
  return "Return-Path: <alice@example.com>\r\n"
         "From: Alice Example <alice@example.com>\r\n"
         "To: Bob Example <bob@example.com>, Carol <carol@example.com>\r\n"
         "Cc: team@example.com\r\n"
         "Subject: Quarterly numbers, part " + std::to_string(n) + "\r\n"
         "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
         "Message-ID: <sync" + std::to_string(n) + "@example.com>\r\n"
         "References: <sync1@example.com> <sync" + std::to_string(n - 1) + "@example.com>\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "\r\n" + body;
}

std::unique_ptr<IMAPClient> SignedIn() {
  auto c = DialIMAP({}, "127.0.0.1", Dovecot::Shared().imap_port(), corvane::models::security_mode::kPlain);
  if (!c || !(*c)->Login(g_user, "pw", false)) Die("cannot sign in");
  return std::move(*c);
}

// A folder's header fetches as a first synchronisation makes them.
struct FolderFetches {
  std::string name;
  std::vector<std::vector<uint32_t>> chunks;
};

// Fills the folders straight through their Maildirs (APPEND costs the
// server milliseconds a message) and plans the first synchronisation's
// fetches from their UIDs.
std::vector<FolderFetches> Fill(int inbox_messages) {
  auto& dc = Dovecot::Shared();
  g_user = dc.NewUser("pw", "syncbench");
  auto c = SignedIn();
  std::vector<std::pair<std::string, int>> folders = {{"INBOX", inbox_messages}};
  for (const auto& f : kSpecialFolders) folders.emplace_back(f, kSpecialMessages);
  std::vector<FolderFetches> plan;
  int next = 1;
  for (const auto& [name, count] : folders) {
    if (!c->Select(name)) Die("select " + name);  // makes the folder's Maildir
    std::string cur = dc.MailHome(g_user) + "/Maildir/" + (name == "INBOX" ? "" : name + "/") + "cur/";
    for (int i = next; i < next + count; ++i) {
      std::string path = cur + "1700000000." + std::to_string(i) + ".sync:2,";
      corvane::testing::WriteFile(path, Message(i));
      if (::chown(path.c_str(), 65534, 65534) != 0) Die("cannot chown " + path);
    }
    next += count;
    if (!c->Select(name)) Die("select " + name);
    auto uids = c->UIDSearchAll();
    if (!uids || uids->size() != static_cast<size_t>(count)) Die(name + " does not hold its messages");
    auto role = name == "INBOX" ? corvane::models::folder_role::kInbox : corvane::models::folder_role::kSent;
    plan.push_back({name, services::SliceUIDs(services::NewUIDsToFetch(*uids, {}, services::FolderWindow(role)),
                                              services::kHeaderChunk)});
  }
  (void)c->Close();
  return plan;
}

// The ceiling: a plain blocking socket that sends the synchronisation's
// header fetches and counts the answer's bytes up to the tagged line; no
// framing, no parsing, no storing.
class CountingReader {
 public:
  CountingReader() {
    fd_ = corvane::testing::ConnectLoopback(Dovecot::Shared().imap_port());
    if (fd_ < 0) Die("connect");
    int one = 1;  // as the client's sockets
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ReadUntil("* OK");
    Command("LOGIN \"" + g_user + "\" \"pw\"");
  }
  ~CountingReader() {
    Command("LOGOUT");
    ::close(fd_);
  }
  // Every folder's fetches; answers the messages fetched.
  size_t FetchAll(const std::vector<FolderFetches>& plan) {
    size_t n = 0;
    for (const auto& f : plan) {
      Command("EXAMINE \"" + f.name + "\"");
      for (const auto& chunk : f.chunks) {
        Command("UID FETCH " + corvane::protocols::imap::FormatUIDSet(chunk) +
                " (UID FLAGS RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM TO CC SUBJECT DATE MESSAGE-ID IN-REPLY-TO "
                "REFERENCES CONTENT-TYPE)])");
        n += chunk.size();
      }
    }
    return n;
  }

 private:
  void Command(const std::string& text) {
    std::string tag = "T" + std::to_string(++tags_);
    std::string line = tag + " " + text + "\r\n";
    if (!corvane::testing::SendAll(fd_, line.data(), line.size())) Die("send");
    ReadUntil("\r\n" + tag + " OK");
  }
  // Reads until marker has been seen (looked for across reads).
  void ReadUntil(const std::string& marker) {
    // Every answer starts at a line start: the previous one ended in CR LF.
    std::string tail = "\r\n";
    char buf[65536];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) Die("recv");
      tail.append(buf, static_cast<size_t>(n));
      if (tail.find(marker) != std::string::npos) return;
      if (tail.size() > marker.size()) tail.erase(0, tail.size() - marker.size());
    }
  }
  int fd_;
  int tags_ = 0;
};

// An engine over a store of its own, with the account stored.
struct EngineRun {
  corvane::testing::TempDir dir;
  std::shared_ptr<corvane::store::MailStore> store;
  std::shared_ptr<services::SyncEngine> engine;
  corvane::models::MailAccount account;

  explicit EngineRun(services::Notifier notifier = nullptr) {
    std::string data = (dir / "data").string();
    auto opened = corvane::store::MailStore::Open(data);
    auto vault = corvane::security::NewVault(data);
    if (!opened || !vault) Die("cannot open a store");
    store = std::move(*opened);
    std::shared_ptr<corvane::security::Vault> shared_vault = std::move(*vault);
    engine = services::NewSyncEngine(store, shared_vault, std::move(notifier)).value();
    account.ID = "bench";
    account.DisplayName = "Bench";
    account.EmailAddress = g_user;
    account.IMAPHost = "127.0.0.1";
    account.IMAPPort = Dovecot::Shared().imap_port();
    account.IMAPSecurity = corvane::models::security_mode::kPlain;
    account.AuthMethod = corvane::models::auth_method::kPassword;
    account.IsEnabled = true;
    if (!store->UpsertAccount(account) || !shared_vault->SavePassword("bench", "pw")) Die("cannot store the account");
  }
  ~EngineRun() {
    engine->StopIdleWatchers();
    engine->Close();
    (void)store->Close();
  }
  int Sync() {
    auto n = engine->SyncAccount({}, account);
    if (!n) Die("sync failed: " + n.error().Text());
    return *n;
  }
};

// When something happened, for the IDLE figures.
class Stamps {
 public:
  void Add() {
    std::lock_guard lock(mu_);
    times_.push_back(corvane::bench::WallMs());
    cv_.notify_all();
  }
  // The n-th stamp (from 1), waiting up to 20 s for it.
  std::optional<double> Wait(size_t n) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, 20s, [&] { return times_.size() >= n; })) return std::nullopt;
    return times_[n - 1];
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<double> times_;
};

// Delivery to "mail:new-arrivals" and delivery to the bare client's
// EXISTS, in milliseconds, one sample per delivery.
std::pair<std::vector<double>, std::vector<double>> IdleLatency() {
  Stamps arrivals;
  EngineRun run([&](const std::string& event, const services::EventPayload&) {
    if (event == services::kEventNewArrivals) arrivals.Add();
  });
  size_t before = run.Sync() > 0 ? 1 : 0;  // that sync's own "mail:new-arrivals"
  run.engine->StartIdleWatchers();

  Stamps exists;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::atomic<bool> idling{false};
  std::thread bare([&, ctx = ctx] {
    auto c = SignedIn();
    if (!c->Examine("INBOX")) Die("examine");
    while (!ctx.Done()) {
      idling = true;
      auto changed = c->WaitIdle(ctx, 60s);
      if (!changed) break;
      if (*changed) exists.Add();
    }
  });
  while (!idling) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(1s);  // the watcher in IDLE too

  std::vector<double> to_arrivals, to_exists;
  for (int i = 1; i <= kDeliveries; ++i) {
    double start = corvane::bench::WallMs();
    if (!Dovecot::Shared().Deliver(g_user, "INBOX", Message(900000 + i))) Die("deliver");
    auto a = arrivals.Wait(before + static_cast<size_t>(i));
    auto e = exists.Wait(static_cast<size_t>(i));
    if (!a || !e) Die("delivery " + std::to_string(i) + " was not pushed");
    to_arrivals.push_back(*a - start);
    to_exists.push_back(*e - start);
    std::this_thread::sleep_for(500ms);  // both back in IDLE
  }
  cancel();
  bare.join();
  return {to_arrivals, to_exists};
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  int inbox = 20000;
  if (const char* n = std::getenv("CORVANE_BENCH_MESSAGES")) inbox = std::max(1, std::atoi(n));
  const int pairs = corvane::bench::PairsFromEnv(7);
  std::printf("sync: %s at start\n", corvane::bench::MachineLoad().c_str());
  std::fprintf(stderr, "bench: filling INBOX with %d and five special folders with %d messages each...\n", inbox,
               kSpecialMessages);
  const auto plan = Fill(inbox);

  // Every first synchronisation gets a store of its own, made beforehand.
  std::vector<std::unique_ptr<EngineRun>> fresh;
  for (int i = 0; i < pairs + 1; ++i) fresh.push_back(std::make_unique<EngineRun>());
  size_t next = 0;
  size_t fetched = 0;
  int stored = 0;
  CountingReader counter;
  auto paired = corvane::bench::Interleave(
      pairs, [&] { stored = fresh.at(next++)->Sync(); }, [&] { fetched = counter.FetchAll(plan); });
  if (static_cast<size_t>(stored) != fetched) Die("the first sync stored a different number than it fetched");
  // The ratio is sync time over ceiling time: the share of the ceiling's
  // rate is its inverse.
  std::vector<double> share;
  for (double r : paired.ratio) share.push_back(r > 0 ? 1 / r : 0);
  auto s = Summarize(share);

  // What the store alone costs of it: the records the last sync stored,
  // written again in the same chunks into empty stores.
  std::vector<std::vector<corvane::models::MailMessage>> chunks;
  {
    auto folders = fresh.back()->store->FetchFolders().value();
    for (const auto& f : folders) {
      corvane::store::MessageQuery q;
      q.FolderID = f.ID;
      q.Limit = 100000;
      auto rows = fresh.back()->store->QueryMessages(q).value();
      std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.UID > b.UID; });
      for (size_t i = 0; i < rows.size(); i += services::kHeaderChunk) {
        chunks.emplace_back(rows.begin() + static_cast<long>(i),
                            rows.begin() + static_cast<long>(std::min(rows.size(), i + services::kHeaderChunk)));
      }
    }
  }
  std::vector<double> store_only;
  for (int i = 0; i < pairs; ++i) {
    EngineRun empty;
    auto folders = fresh.back()->store->FetchFolders().value();
    if (!empty.store->UpsertFolders(folders)) Die("cannot store the folders");
    store_only.push_back(corvane::bench::TimeMs([&] {
      for (const auto& chunk : chunks) {
        if (!empty.store->UpsertMessages(chunk)) Die("cannot store a chunk");
      }
    }));
  }

  std::vector<double> resync;
  for (int i = 0; i < pairs; ++i) {
    resync.push_back(corvane::bench::TimeMs([&] {
      if (fresh.back()->Sync() != 0) Die("the unchanged re-sync stored something");
    }));
  }
  fresh.clear();
  auto [to_arrivals, to_exists] = IdleLatency();
  std::vector<double> beyond;
  for (size_t i = 0; i < to_arrivals.size(); ++i) beyond.push_back(to_arrivals[i] - to_exists[i]);

  double sync_ms = paired.a().median;
  double ceiling_ms = paired.b().median;
  std::printf("\nfull synchronisation, %d inbox messages and %d in each of 5 special folders, %d interleaved pairs:\n",
              inbox, kSpecialMessages, pairs);
  std::printf("  header fetches: %zu messages (inbox 500, special folders 300 each)\n", fetched);
  std::printf("  ceiling:     %8.0f messages/s (median %.0f ms, byte counter over the same fetches)\n",
              static_cast<double>(fetched) * 1000 / ceiling_ms, ceiling_ms);
  std::printf("  first sync:  %8.0f messages/s (median %.0f ms)\n", static_cast<double>(stored) * 1000 / sync_ms,
              sync_ms);
  std::printf("  first sync's share of the ceiling, per pair: median %.1f%%, minimum %.1f%% (goal: at least 50%%: %s)\n",
              100 * s.median, 100 * s.min, corvane::bench::Verdict(s.median >= 0.5));
  std::printf("  of which storing the records in the same %zu chunks into an empty store: median %.0f ms\n",
              chunks.size(), Summarize(store_only).median);
  auto r = Summarize(resync);
  std::printf("  unchanged re-sync: median %.0f ms, max %.0f ms (goal: under 1 s: %s)\n", r.median, r.max,
              corvane::bench::Verdict(r.max < 1000));
  std::printf("IDLE push, %d deliveries (doveadm save), medians:\n", kDeliveries);
  std::printf("  to Dovecot's EXISTS on a bare IDLE client: %6.0f ms\n", Summarize(to_exists).median);
  std::printf("  to \"mail:new-arrivals\":                   %6.0f ms\n", Summarize(to_arrivals).median);
  auto b = Summarize(beyond);
  std::printf("  beyond Dovecot's own notification:        %6.0f ms, max %.0f ms (goal: under 1 s: %s)\n", b.median,
              b.max, corvane::bench::Verdict(b.max < 1000));
  std::printf("\n%s at end\n", corvane::bench::MachineLoad().c_str());
  return 0;
}
