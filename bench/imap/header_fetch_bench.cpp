// Header fetch of a 20,000-message folder in chunks of 50 UIDs, the way the
// sync engine fills a new folder, from the Dovecot test fixture.
//
// Two readers run the same commands in the same run: the client
// (UIDFetchHeaders, framing and record parsing included) and a minimal
// reader that only counts the response bytes up to the tagged line, which
// is what the server can deliver at best. The program prints messages per
// second for both and the client's share of the ceiling.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "protocols/imap/client.h"
#include "support/dovecot.h"

namespace {

using corvane::protocols::imap::DialIMAP;
using corvane::protocols::imap::IMAPClient;
using corvane::testing::Dovecot;

int kMessages = 20000;  // CORVANE_BENCH_MESSAGES overrides (quick checks)
constexpr size_t kChunk = 50;
std::string g_user;
std::vector<uint32_t> g_uids;
double g_client_rate = 0;
double g_ceiling_rate = 0;

std::string Message(int n) {
  std::string body;
  for (int i = 0; i < 30; ++i) body += "Line " + std::to_string(i) + " of the body of message " + std::to_string(n) + ".\r\n";
  return "Return-Path: <alice@example.com>\r\n"
         "Received: from mx.example.com (mx.example.com [192.0.2.1]) by imap.example.com with ESMTPS id x" +
         std::to_string(n) + "\r\n\tfor <bob@example.com>; Mon, 1 Jan 2024 10:00:00 +0000\r\n"
         "From: Alice Example <alice@example.com>\r\n"
         "To: Bob Example <bob@example.com>, Carol <carol@example.com>\r\n"
         "Cc: team@example.com\r\n"
         "Subject: Quarterly numbers, part " + std::to_string(n) + "\r\n"
         "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
         "Message-ID: <msg" + std::to_string(n) + "@example.com>\r\n"
         "In-Reply-To: <msg" + std::to_string(n - 1) + "@example.com>\r\n"
         "References: <msg1@example.com> <msg" + std::to_string(n - 1) + "@example.com>\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "\r\n" + body;
}

std::unique_ptr<IMAPClient> SignedIn() {
  auto& dc = Dovecot::Shared();
  auto c = DialIMAP({}, "127.0.0.1", dc.imap_port(), corvane::models::security_mode::kPlain);
  if (!c || !(*c)->Login(g_user, "pw", false) || !(*c)->Select("INBOX")) {
    std::fprintf(stderr, "bench: cannot sign in\n");
    std::abort();
  }
  return std::move(*c);
}

// Writes the messages straight into the user's Maildir: APPEND costs the
// server a few milliseconds each, which would make filling the folder take
// longer than the measurement.
void Fill() {
  auto& dc = Dovecot::Shared();
  g_user = dc.NewUser("pw", "bench");
  auto c = SignedIn();  // creates the Maildir
  std::string cur = dc.MailHome(g_user) + "/Maildir/cur/";
  for (int i = 1; i <= kMessages; ++i) {
    std::string path = cur + "1700000000." + std::to_string(i) + ".bench:2,";
    std::string m = Message(i);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(m.data(), 1, m.size(), f) != m.size()) std::abort();
    std::fclose(f);
    if (::chown(path.c_str(), 65534, 65534) != 0) std::abort();
  }
  if (!c->Select("INBOX")) std::abort();
  g_uids = c->UIDSearchAll().value();
  if (g_uids.size() != static_cast<size_t>(kMessages)) {
    std::fprintf(stderr, "bench: INBOX holds %zu messages, not %d\n", g_uids.size(), kMessages);
    std::abort();
  }
  (void)c->Close();
}

std::vector<std::vector<uint32_t>> Chunks() {
  std::vector<std::vector<uint32_t>> out;
  for (size_t i = 0; i < g_uids.size(); i += kChunk) {
    out.emplace_back(g_uids.begin() + static_cast<long>(i), g_uids.begin() + static_cast<long>(std::min(g_uids.size(), i + kChunk)));
  }
  return out;
}

void BM_ClientHeaderFetch(benchmark::State& state) {
  auto c = SignedIn();
  auto chunks = Chunks();
  size_t messages = 0;
  for (auto _ : state) {
    for (const auto& chunk : chunks) {
      auto r = c->UIDFetchHeaders(chunk);
      if (!r.result || r.messages.size() != chunk.size()) {
        state.SkipWithError("fetch failed");
        return;
      }
      messages += r.messages.size();
      benchmark::DoNotOptimize(r.messages.data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(messages));
  (void)c->Close();
}

// A plain blocking socket that sends the same command text and counts bytes
// until the tagged line: no framing, no parsing, no allocation per message.
class CountingReader {
 public:
  explicit CountingReader(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    int one = 1;  // as the client's sockets
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ReadUntil("* OK");
    Send("a LOGIN \"" + g_user + "\" \"pw\"\r\n");
    ReadUntil("\r\na OK");
    Send("b SELECT \"INBOX\"\r\n");
    ReadUntil("\r\nb OK");
  }
  ~CountingReader() { ::close(fd_); }

  size_t Fetch(int n, const std::vector<uint32_t>& uids) {
    std::string tag = "T";
    tag.append(std::to_string(n));
    std::string cmd = tag;
    cmd.append(" UID FETCH ");
    for (size_t i = 0; i < uids.size(); ++i) {
      if (i > 0) cmd.push_back(',');
      cmd.append(std::to_string(uids[i]));
    }
    cmd.append(
        " (UID FLAGS RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM TO CC SUBJECT DATE MESSAGE-ID IN-REPLY-TO "
        "REFERENCES CONTENT-TYPE)])\r\n");
    Send(cmd);
    return ReadUntil("\r\n" + tag + " OK");
  }

 private:
  void Send(const std::string& s) {
    if (::send(fd_, s.data(), s.size(), 0) != static_cast<ssize_t>(s.size())) std::abort();
  }
  // Bytes read until marker has been seen (looked for across reads).
  size_t ReadUntil(const std::string& marker) {
    size_t total = 0;
    // Every answer starts at a line start: the previous one ended in CR LF.
    std::string tail = "\r\n";
    char buf[65536];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) std::abort();
      total += static_cast<size_t>(n);
      tail.append(buf, static_cast<size_t>(n));
      if (tail.find(marker) != std::string::npos) return total;
      if (tail.size() > marker.size()) tail.erase(0, tail.size() - marker.size());
    }
  }
  int fd_;
};

void BM_CeilingByteCounter(benchmark::State& state) {
  CountingReader r(Dovecot::Shared().imap_port());
  auto chunks = Chunks();
  size_t messages = 0;
  size_t bytes = 0;
  int n = 0;
  for (auto _ : state) {
    for (const auto& chunk : chunks) {
      bytes += r.Fetch(++n, chunk);
      messages += chunk.size();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(messages));
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// Wall-clock rates: the counter spends its time waiting in recv(), which
// CPU time would not see.
BENCHMARK(BM_CeilingByteCounter)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_ClientHeaderFetch)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->UseRealTime();

// Keeps the best rate of each benchmark for the closing ratio.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      auto it = run.counters.find("items_per_second");
      if (it == run.counters.end()) continue;
      double rate = it->second.value;
      std::string name = run.benchmark_name();
      double& slot = name.find("Client") != std::string::npos ? g_client_rate : g_ceiling_rate;
      slot = std::max(slot, rate);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (const char* n = std::getenv("CORVANE_BENCH_MESSAGES")) kMessages = std::atoi(n);
  std::fprintf(stderr, "bench: filling INBOX with %d messages...\n", kMessages);
  Fill();
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (g_client_rate > 0 && g_ceiling_rate > 0) {
    std::printf("\nheader fetch, %d messages in chunks of %zu UIDs (best of 3 runs):\n", kMessages, kChunk);
    std::printf("  client:  %10.0f messages/s\n", g_client_rate);
    std::printf("  ceiling: %10.0f messages/s (byte counter)\n", g_ceiling_rate);
    std::printf("  client reaches %.1f%% of the ceiling (goal: at least 70%%)\n", 100.0 * g_client_rate / g_ceiling_rate);
  }
  benchmark::Shutdown();
  return 0;
}
