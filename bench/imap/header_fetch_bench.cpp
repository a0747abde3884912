// Header fetch of a 20,000-message folder (CORVANE_BENCH_MESSAGES overrides)
// in chunks of 50 UIDs, the way the sync engine fills a new folder.
//
// Two readers send the same commands: the client (UIDFetchHeaders, framing
// and record parsing included) and a ceiling, a plain blocking socket that
// only counts the answer's bytes up to the tagged line, which is what the
// peer can deliver at best. After one unmeasured pass of each, they run in
// interleaved pairs (a whole folder each; CORVANE_BENCH_PAIRS overrides the
// 15); each pair gives the client's share of the ceiling's rate, printed as
// the median and minimum over the pairs, with each reader's CPU time per
// message.
//
// Against two peers: the Dovecot test fixture, and a replay peer on loopback
// that serves Dovecot's recorded answers from memory (replay_peer.h), where
// the server's own work and noise are gone and the client's limit shows.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "protocols/imap/client.h"
#include "protocols/imap/responses.h"
#include "replay_peer.h"
#include "support/dovecot.h"
#include "support/timing.h"

namespace {

using corvane::bench::Summarize;
using corvane::bench::Summary;
using corvane::protocols::imap::DialIMAP;
using corvane::protocols::imap::IMAPClient;
using corvane::testing::Dovecot;

int kMessages = 20000;
constexpr size_t kChunk = 50;
std::string g_user;
std::vector<uint32_t> g_uids;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// CPU time of the calling thread: the replay peer's threads live in this
// process, and the client's time must not include theirs.
double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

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

std::unique_ptr<IMAPClient> SignedIn(int port) {
  auto c = DialIMAP({}, "127.0.0.1", port, corvane::models::security_mode::kPlain);
  if (!c || !(*c)->Login(g_user, "pw", false) || !(*c)->Select("INBOX")) Die("cannot sign in");
  return std::move(*c);
}

// Writes the messages straight into the user's Maildir: APPEND costs the
// server a few milliseconds each, which would make filling the folder take
// longer than the measurement.
void Fill() {
  auto& dc = Dovecot::Shared();
  g_user = dc.NewUser("pw", "bench");
  auto c = SignedIn(dc.imap_port());  // creates the Maildir
  std::string cur = dc.MailHome(g_user) + "/Maildir/cur/";
  for (int i = 1; i <= kMessages; ++i) {
    std::string path = cur + "1700000000." + std::to_string(i) + ".bench:2,";
    std::string m = Message(i);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(m.data(), 1, m.size(), f) != m.size()) Die("cannot write " + path);
    std::fclose(f);
    if (::chown(path.c_str(), 65534, 65534) != 0) Die("cannot chown " + path);
  }
  if (!c->Select("INBOX")) Die("select");
  g_uids = c->UIDSearchAll().value();
  if (g_uids.size() != static_cast<size_t>(kMessages)) {
    Die("INBOX holds " + std::to_string(g_uids.size()) + " messages, not " + std::to_string(kMessages));
  }
  (void)c->Close();
}

std::vector<std::vector<uint32_t>> Chunks() {
  std::vector<std::vector<uint32_t>> out;
  for (size_t i = 0; i < g_uids.size(); i += kChunk) {
    out.emplace_back(g_uids.begin() + static_cast<long>(i),
                     g_uids.begin() + static_cast<long>(std::min(g_uids.size(), i + kChunk)));
  }
  return out;
}

// A plain blocking socket that sends the client's command text and counts
// bytes until the tagged line: no framing, no parsing, no allocation per
// message.
class CountingReader {
 public:
  explicit CountingReader(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Die("connect");
    int one = 1;  // as the client's sockets
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ReadUntil("* OK");
    Send("a LOGIN \"" + g_user + "\" \"pw\"\r\n");
    ReadUntil("\r\na OK");
    Send("b SELECT \"INBOX\"\r\n");
    ReadUntil("\r\nb OK");
  }
  ~CountingReader() {
    Send("z LOGOUT\r\n");
    ReadUntil("\r\nz OK");
    ::close(fd_);
  }

  size_t Fetch(int n, const std::vector<uint32_t>& uids) {
    std::string tag = "T";
    tag.append(std::to_string(n));
    // The client's own command text, so that both readers get the same answer.
    std::string cmd = tag;
    cmd.append(" UID FETCH ").append(corvane::protocols::imap::FormatUIDSet(uids));
    cmd.append(
        " (UID FLAGS RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM TO CC SUBJECT DATE MESSAGE-ID IN-REPLY-TO "
        "REFERENCES CONTENT-TYPE)])\r\n");
    Send(cmd);
    return ReadUntil("\r\n" + tag + " OK");
  }

 private:
  void Send(const std::string& s) {
    if (::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(s.size())) Die("send");
  }
  // Bytes read until marker has been seen (looked for across reads).
  size_t ReadUntil(const std::string& marker) {
    size_t total = 0;
    // Every answer starts at a line start: the previous one ended in CR LF.
    std::string tail = "\r\n";
    char buf[65536];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) Die("recv");
      total += static_cast<size_t>(n);
      tail.append(buf, static_cast<size_t>(n));
      if (tail.find(marker) != std::string::npos) return total;
      if (tail.size() > marker.size()) tail.erase(0, tail.size() - marker.size());
    }
  }
  int fd_;
};

struct Pass {
  double wall_ms = 0, cpu_ms = 0;
};

Pass Timed(const std::function<void()>& work) {
  double wall = corvane::bench::WallMs(), cpu = ThreadCpuMs();
  work();
  return {corvane::bench::WallMs() - wall, ThreadCpuMs() - cpu};
}

// Both readers against one peer: an unmeasured pass each, then pairs.
void Compare(const char* peer, int port, int pairs, bool goal) {
  const auto chunks = Chunks();
  auto client = SignedIn(port);
  CountingReader counter(port);
  int tag = 0;
  size_t bytes = 0;
  auto client_pass = [&] {
    for (const auto& chunk : chunks) {
      auto r = client->UIDFetchHeaders(chunk);
      if (!r.result || r.messages.size() != chunk.size()) Die(std::string(peer) + ": fetch failed");
    }
  };
  auto counter_pass = [&] {
    bytes = 0;
    for (const auto& chunk : chunks) bytes += counter.Fetch(++tag, chunk);
  };
  client_pass();
  counter_pass();
  std::vector<double> share, client_cpu, counter_cpu, client_rate, counter_rate;
  for (int i = 0; i < pairs; ++i) {
    Pass a, b;
    if (i % 2 == 0) {
      a = Timed(client_pass);
      b = Timed(counter_pass);
    } else {
      b = Timed(counter_pass);
      a = Timed(client_pass);
    }
    share.push_back(b.wall_ms / a.wall_ms);
    client_rate.push_back(kMessages / (a.wall_ms / 1000));
    counter_rate.push_back(kMessages / (b.wall_ms / 1000));
    client_cpu.push_back(a.cpu_ms * 1000 / kMessages);
    counter_cpu.push_back(b.cpu_ms * 1000 / kMessages);
  }
  (void)client->Close();
  const Summary s = Summarize(share);
  std::printf("\n%s: %d messages in chunks of %zu UIDs, %.1f MB of answers per pass, %d interleaved pairs\n", peer,
              kMessages, kChunk, static_cast<double>(bytes) / 1e6, pairs);
  std::printf("  client:  %10.0f messages/s (median), %6.2f us CPU per message\n", Summarize(client_rate).median,
              Summarize(client_cpu).median);
  std::printf("  ceiling: %10.0f messages/s (median), %6.2f us CPU per message (byte counter)\n",
              Summarize(counter_rate).median, Summarize(counter_cpu).median);
  std::printf("  client's share of the ceiling, per pair: median %.1f%%, minimum %.1f%%", 100 * s.median, 100 * s.min);
  if (goal) std::printf(" (goal: at least 70%%: %s)", corvane::bench::Verdict(s.median >= 0.7));
  std::printf("\n");
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (const char* n = std::getenv("CORVANE_BENCH_MESSAGES")) kMessages = std::max(1, std::atoi(n));
  const int pairs = corvane::bench::PairsFromEnv(15);
  std::printf("header fetch: %s at start\n", corvane::bench::MachineLoad().c_str());
  std::fprintf(stderr, "bench: filling INBOX with %d messages...\n", kMessages);
  Fill();
  const int dovecot_port = Dovecot::Shared().imap_port();

  // One conversation of each reader through the recorder gives every answer
  // the replay peer needs.
  corvane::bench::ImapRecording recording;
  {
    corvane::bench::RecordingProxy proxy(dovecot_port);
    {
      auto client = SignedIn(proxy.port());
      for (const auto& chunk : Chunks()) (void)client->UIDFetchHeaders(chunk);
      (void)client->Close();
      CountingReader counter(proxy.port());
      int tag = 0;
      for (const auto& chunk : Chunks()) counter.Fetch(++tag, chunk);
    }
    recording = proxy.Finish();
  }
  corvane::bench::ReplayPeer replay(std::move(recording));

  Compare("Dovecot", dovecot_port, pairs, true);
  Compare("replay peer (Dovecot's answers from memory)", replay.port(), pairs, false);
  std::printf("\n%s at end\n", corvane::bench::MachineLoad().c_str());
  return 0;
}
