// corvane-mcp as an assistant meets it: the real program over a pipe, on a
// store of 100,000 generated messages (bench/support's mail corpus; four
// accounts, every folder role). Each figure is timed in interleaved pairs
// with a baseline of the same run, and printed as both medians and the
// median ratio:
//   start to the first reply of "initialize" (goal under 50 ms), against
//     spawning /bin/cat and reading one line back through it;
//   list_messages with its defaults (goal under 20 ms), and
//   search_messages for a common word and for a word that matches nothing
//     (which, without the search index, reads every row; goal under 300 ms),
//     each against the same store query made in this process.
// The store is generated into a temporary folder and removed at exit; with
// CORVANE_BENCH_DIR set it is kept there and reused by the next run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "models/ids.h"
#include "os/data_protection.h"
#include "store/mail_store.h"
#include "support/mail_corpus.h"
#include "support/timing.h"

extern char** environ;

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMessages = 100000;
const char* const kAccounts[] = {"acc-a", "acc-b", "acc-c", "acc-d"};
// Folders by role and their share of the mail.
const std::pair<const char*, int> kFolders[] = {{"inbox", 60}, {"archive", 15}, {"sent", 10},
                                                {"trash", 6},  {"junk", 5},     {"drafts", 4}};

void Die(const std::string& what) {
  std::fprintf(stderr, "mcp_bench: %s\n", what.c_str());
  std::exit(1);
}

void Generate(store::MailStore& s) {
  std::vector<models::MailFolder> folders;
  std::vector<int> weights;
  for (const char* id : kAccounts) {
    models::MailAccount a;
    a.ID = id;
    a.DisplayName = id;
    a.EmailAddress = std::string(id) + "@bench.test";
    a.ProviderID = "custom";
    a.AuthMethod = "password";
    a.IsEnabled = true;
    if (auto ok = s.UpsertAccount(a); !ok) Die(ok.error().Text());
    for (const auto& [role, weight] : kFolders) {
      folders.push_back({models::ids::FolderID(id, role), id, role, role, role, 0, 0});
      weights.push_back(weight);
    }
  }
  if (auto ok = s.UpsertFolders(folders); !ok) Die(ok.error().Text());
  bench::CorpusShape shape;
  shape.attachment_min_bytes = 2 * 1024;
  shape.attachment_max_bytes = 16 * 1024;
  bench::MailCorpus corpus(42, shape);
  std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
  std::vector<uint32_t> next_uid(folders.size(), 1);
  int64_t date = 1672531200;  // 2023-01-01
  std::vector<models::MailMessage> chunk;
  for (int i = 0; i < kMessages; ++i) {
    date += 300 + static_cast<int64_t>(corpus.rng()() % 1200);
    const size_t f = pick(corpus.rng());
    chunk.push_back(corpus.Message(folders[f], next_uid[f]++, date));
    if (chunk.size() == 1000 || i + 1 == kMessages) {
      if (auto ok = s.UpsertMessages(chunk); !ok) Die(ok.error().Text());
      chunk.clear();
    }
  }
  (void)s.CheckpointWAL();
}

// A child with its standard input and output on pipes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) Die("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> env(extra_env);
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);  // the first of a name wins
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), envp.data()) != 0) Die("spawn " + argv[0]);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Child() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  // Writes line and its line feed, and returns the next line it answers.
  std::string Ask(const std::string& line) {
    std::string data = line + "\n";
    for (size_t done = 0; done < data.size();) {
      ssize_t n = write(in_, data.data() + done, data.size() - done);
      if (n <= 0) Die("write to child");
      done += static_cast<size_t>(n);
    }
    while (true) {
      if (size_t nl = buf_.find('\n'); nl != std::string::npos) {
        std::string reply = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return reply;
      }
      char chunk[65536];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) Die("child ended without a reply");
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buf_;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One line per figure: the program's median, its goal, the baseline's
// median and the median of the pairwise ratios.
bool Report(const char* what, const bench::Paired& p, double goal_ms, const char* baseline) {
  const bool met = p.a().median < goal_ms;
  std::printf("%-44s %8.2f ms  goal < %3.0f ms %-7s  %s %8.2f ms  ratio %.2f\n", what, p.a().median, goal_ms,
              bench::Verdict(met), baseline, p.b().median, p.r().median);
  return met;
}

std::string ToolCall(const std::string& name, const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + name + R"(","arguments":)" +
         arguments + "}}";
}

void CheckReply(const std::string& reply, const char* what) {
  if (reply.find("\"isError\":false") == std::string::npos) Die(std::string(what) + ": " + reply.substr(0, 300));
}

}  // namespace
}  // namespace corvane

int main() {
  using namespace corvane;
  std::signal(SIGPIPE, SIG_IGN);
  std::filesystem::path dir;
  bool keep = false;
  if (const char* d = std::getenv("CORVANE_BENCH_DIR"); d != nullptr && *d != '\0') {
    dir = std::filesystem::path(d) / "mcp";
    keep = true;
  } else {
    dir = std::filesystem::temp_directory_path() / ("corvane-mcp-bench-" + std::to_string(getpid()));
  }
  // The per-user protection key of the vault lives beside the store, never
  // in the real user's folders.
  const std::vector<std::string> env = {"CORVANE_STORAGE_DIR=" + (dir / "data").string(),
                                        std::string(os::kTestProtectionKeyDirVar) + "=" + (dir / "config").string()};
  {
    auto opened = store::MailStore::Open((dir / "data").string());
    if (!opened) Die(opened.error().Text());
    store::MessageQuery probe;
    probe.Limit = 1;
    probe.FolderRole = "inbox";
    auto rows = (*opened)->QueryMessages(probe);
    if (!rows || rows->empty()) {
      auto t0 = Clock::now();
      Generate(**opened);
      std::printf("generated %d messages in %.1f s\n", kMessages, Ms(Clock::now() - t0) / 1000);
    }
  }
  auto opened = store::MailStore::Open((dir / "data").string());
  if (!opened) Die(opened.error().Text());
  store::MailStore& s = **opened;
  // The search index of freshly written mail is built in the background once
  // writes pause; built here at once, the searches below meet it as a store
  // in use does.
  if (const int64_t backlog = s.SearchIndexBacklog(); backlog > 0) {
    auto t0 = Clock::now();
    if (auto built = s.IndexSearchBacklog(); !built) Die("search index: " + built.error().Text());
    std::printf("search index of %lld messages built in %.1f s\n", static_cast<long long>(backlog),
                Ms(Clock::now() - t0) / 1000);
  }

  const int pairs = bench::PairsFromEnv(21);
  std::printf("%d messages, %d interleaved pairs per figure, %s\n", kMessages, pairs, bench::MachineLoad().c_str());
  int unmet = 0;
  const std::string init = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})";
  bench::Paired start = bench::Interleave(
      pairs,
      [&] {
        Child mcp({CORVANE_MCP_PROGRAM}, env);
        if (mcp.Ask(init).find("2024-11-05") == std::string::npos) Die("initialize");
      },
      [&] {
        Child cat({"/bin/cat"}, {});
        cat.Ask(init);
      });
  unmet += Report("start to first initialize reply", start, 50, "/bin/cat echoing it") ? 0 : 1;

  Child mcp({CORVANE_MCP_PROGRAM}, env);
  mcp.Ask(init);
  struct Case {
    const char* what;
    std::string call;
    store::MessageQuery query;
    double goal_ms;
  } cases[] = {
      {"list_messages (inbox, limit 20)", ToolCall("list_messages", "{}"), {}, 20},
      {"search_messages \"invoice\" (limit 25)", ToolCall("search_messages", R"({"query":"invoice"})"), {}, 300},
      {"search_messages, no match", ToolCall("search_messages", R"({"query":"zzqx"})"), {}, 300},
  };
  cases[0].query.FolderRole = "inbox";
  cases[0].query.Limit = 20;
  cases[1].query.SearchText = "invoice";
  cases[1].query.Limit = 25;
  cases[2].query.SearchText = "zzqx";
  cases[2].query.Limit = 25;
  for (auto& c : cases) {
    CheckReply(mcp.Ask(c.call), c.what);
    bench::Paired p = bench::Interleave(
        pairs, [&] { mcp.Ask(c.call); },
        [&] {
          if (!s.QueryMessages(c.query)) Die("store query");
        });
    unmet += Report(c.what, p, c.goal_ms, "its store query here") ? 0 : 1;
  }

  opened->reset();
  if (!keep) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::printf("%s at end; %d goal%s not met\n", bench::MachineLoad().c_str(), unmet, unmet == 1 ? "" : "s");
  return 0;
}
