// The desktop program's start: the time from starting the program to the
// first message list painted, and the memory of the program and its web
// processes once it is there, on the demo workspace and on a store of
// 100,000 messages. The baseline, measured in the same run, is the bare
// window: the same web view and page with no application behind it (every
// call refused), timed to its first painted page.
//
// Each start is a fresh process (a window shell runs once per process):
// this program starts itself with "--one MODE DIR SPAWNED_MS" and reads one
// JSON line back. Modes run interleaved, after one unmeasured start each.
// Memory is the proportional set size (shared pages divided among the
// processes that share them) of the program and every process below it
// (WebKit's web and network processes), and their resident sizes for
// comparison. Without a display it runs itself under
// tests/support/run_with_display.sh (Xvfb, openbox, a private bus).
// Where the time goes: the time before the page's navigation began (the
// program's start, the window, the web process), and the page's own
// timeline from its navigation on (its marks "corvane:bootstrap" and
// "corvane:list": the first bootstrap and the first list answer applied).
// The 100,000-message store has its search index complete, as a store in
// use has.
//
// Goals: first list under 1.5 s, under 200 MB in all.
// CORVANE_BENCH_MESSAGES (fewer messages), CORVANE_BENCH_PAIRS (fewer starts).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "mcp/tool_schemas.h"
#include "models/ids.h"
#include "os/data_protection.h"
#include "os/user_folders.h"
#include "app/operations.h"
#include "platform/desktop.h"
#include "store/mail_store.h"
#include "support/mail_corpus.h"
#include "support/timing.h"

namespace fs = std::filesystem;
using namespace corvane;
using bench::Summarize;
using bench::Summary;
using bench::WallMs;

namespace {

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "desktop_bench: %s\n", what.c_str());
  std::exit(1);
}

// ---- Memory of this process and everything below it ----

struct Memory {
  double self_pss_mb = 0, web_pss_mb = 0, self_rss_mb = 0, web_rss_mb = 0;
  int web_processes = 0;
};

std::map<std::string, long> Rollup(int pid) {
  std::map<std::string, long> kb;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  // "Rss:  1234 kB" lines after the first (the rolled-up range).
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    long value = 0;
    if (fields >> key >> value && key.ends_with(':')) kb[key] = value;
  }
  return kb;
}

int ParentOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  const size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(all.substr(close + 2));
  char state;
  int ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

Memory MeasureMemory() {
  const int self = ::getpid();
  std::map<int, int> parent;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    parent[std::stoi(name)] = ParentOf(std::stoi(name));
  }
  Memory m;
  for (const auto& [pid, ppid] : parent) {
    int up = pid;
    while (up > 1 && up != self) up = parent.contains(up) ? parent[up] : -1;
    if (up != self) continue;
    auto kb = Rollup(pid);
    if (pid == self) {
      m.self_pss_mb = kb["Pss:"] / 1024.0;
      m.self_rss_mb = kb["Rss:"] / 1024.0;
    } else {
      m.web_pss_mb += kb["Pss:"] / 1024.0;
      m.web_rss_mb += kb["Rss:"] / 1024.0;
      ++m.web_processes;
    }
  }
  return m;
}

// ---- One start (the child) ----

// Answers [list rows, milliseconds since the page's navigation began, and
// when (on the same clock) the page had its first bootstrap and its first
// list answer, -1 for a mark it has not set] once the message list has
// painted (rows, or its empty text), null before.
constexpr const char* kListProbe = R"(
  const list = document.querySelector('.message-list .list-scroll');
  if (!list || list.childElementCount === 0) return null;
  await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
  const mark = name => { const m = performance.getEntriesByName(name)[0]; return m ? m.startTime : -1; };
  return [document.querySelectorAll('.message-row').length, performance.now(),
          mark('corvane:bootstrap'), mark('corvane:list')];)";
// The bare window: the page's first paint of anything.
constexpr const char* kBareProbe = R"(
  const root = document.getElementById('root');
  if (!root || root.childElementCount === 0) return null;
  await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
  return [0, performance.now(), -1, -1];)";

int RunOne(const std::string& mode, const std::string& dir, double spawned_ms) {
  std::shared_ptr<platform::WindowShell> shell;
  platform::Desktop desktop;
  if (mode == "bare") {
    platform::ShellOptions options;
    for (const auto& op : app::Operations()) options.operations.emplace_back(op.name);
    options.dispatch = [](std::string_view, std::string_view) -> Result<std::string> { return Fail("bare window"); };
    options.web_data_dir = dir + "/webview";
    options.web_cache_dir = dir + "/webview-cache";
    shell = std::make_shared<platform::WindowShell>(std::move(options));
  } else {
    platform::DesktopOptions options;
    options.command_line = {"corvane"};
    options.mcp_tool_count = int(mcp::MCPToolSchemas().size());
    options.data_dir = [dir] { return dir; };
    desktop = platform::MakeDesktop(std::move(options));
    shell = desktop.shell;
  }

  double painted_ms = -1, empty_ms = -1, page_ms = 0, bootstrap_ms = -1, list_ms = -1;
  int64_t rows = 0;
  Memory memory;
  std::thread watcher([&] {
    const double deadline = WallMs() + 120000;
    while (WallMs() < deadline) {
      auto r = shell->EvaluateScript(mode == "bare" ? kBareProbe : kListProbe, std::chrono::seconds(5));
      if (r && *r != "null") {
        auto seen = ParseJson(*r);
        if (!seen || !seen->is_array() || seen->size() != 4) Die("probe: " + *r);
        rows = (*seen)[0].get<int64_t>();
        page_ms = (*seen)[1].get<double>();
        bootstrap_ms = (*seen)[2].get<double>();
        list_ms = (*seen)[3].get<double>();
        if (rows > 0 || mode == "bare") {
          painted_ms = WallMs();
          break;
        }
        // The list's empty text may come before the first page of rows:
        // wait a while for rows before taking the empty list as the answer.
        if (empty_ms < 0) empty_ms = WallMs();
        if (WallMs() - empty_ms > 5000) {
          painted_ms = empty_ms;
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    memory = MeasureMemory();
    shell->Quit();
  });
  Status ran = shell->Run();
  watcher.join();
  if (!ran) Die("window: " + ran.error().Text());
  if (painted_ms < 0) Die(mode + ": the list never painted");
  JsonWriter w;
  w.BeginObject()
      .Member("ms", painted_ms - spawned_ms)
      .Member("rows", rows)
      .Member("pageMs", page_ms)
      .Member("bootstrapMs", bootstrap_ms)
      .Member("listMs", list_ms)
      .Member("selfPss", memory.self_pss_mb)
      .Member("webPss", memory.web_pss_mb)
      .Member("selfRss", memory.self_rss_mb)
      .Member("webRss", memory.web_rss_mb)
      .Member("webProcesses", int64_t(memory.web_processes))
      .EndObject();
  std::printf("%s\n", w.str().c_str());
  return 0;
}

// ---- The run (the parent) ----

struct Start {
  double ms = 0, page_ms = 0, bootstrap_ms = 0, list_ms = 0, pss = 0, rss = 0, self_pss = 0, web_pss = 0;
  int64_t rows = 0, web_processes = 0;
};

Start StartOnce(const std::string& self, const std::string& mode, const std::string& dir) {
  const std::string command =
      "'" + self + "' --one " + mode + " '" + dir + "' " + std::to_string(WallMs());
  FILE* child = ::popen(command.c_str(), "r");
  if (child == nullptr) Die("cannot start " + self);
  std::string out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, child)) out.append(buf, n);
  if (::pclose(child) != 0) Die(mode + ": the start failed: " + out);
  auto doc = ParseJson(out.substr(out.rfind('{')));
  if (!doc) Die(mode + ": unreadable report: " + out);
  Start s;
  s.ms = (*doc)["ms"].get<double>();
  s.rows = (*doc)["rows"].get<int64_t>();
  s.page_ms = (*doc)["pageMs"].get<double>();
  s.bootstrap_ms = (*doc)["bootstrapMs"].get<double>();
  s.list_ms = (*doc)["listMs"].get<double>();
  s.self_pss = (*doc)["selfPss"].get<double>();
  s.web_pss = (*doc)["webPss"].get<double>();
  s.pss = s.self_pss + s.web_pss;
  s.rss = (*doc)["selfRss"].get<double>() + (*doc)["webRss"].get<double>();
  s.web_processes = (*doc)["webProcesses"].get<int64_t>();
  return s;
}

models::MailFolder Inbox() {
  models::MailFolder f;
  f.AccountID = "bench";
  f.IMAPName = "INBOX";
  f.ID = models::ids::FolderID(f.AccountID, f.IMAPName);
  f.DisplayName = "INBOX";
  f.Role = "inbox";
  return f;
}

// One account whose server refuses at once (a closed loopback port), its
// inbox filled with generated mail.
void FillStore(const fs::path& dir, int total) {
  auto store = store::MailStore::Open(dir.string());
  if (!store) Die("open store: " + store.error().Text());
  models::MailAccount acc;
  acc.ID = "bench";
  acc.DisplayName = "Bench";
  acc.EmailAddress = "bench@example.org";
  acc.IMAPHost = "127.0.0.1";
  acc.IMAPPort = 9;
  acc.SMTPHost = "127.0.0.1";
  acc.SMTPPort = 9;
  acc.IsEnabled = true;
  if (auto done = (*store)->UpsertAccount(acc); !done) Die(done.error().Text());
  const models::MailFolder inbox = Inbox();
  if (auto done = (*store)->UpsertFolders({inbox}); !done) Die(done.error().Text());
  bench::MailCorpus corpus(42);
  int64_t date = 1600000000;
  uint32_t uid = 1;
  for (int written = 0; written < total;) {
    const int n = std::min(500, total - written);
    std::vector<models::MailMessage> chunk;
    for (int i = 0; i < n; ++i) {
      date += 60 + int64_t(corpus.rng()() % 600);
      chunk.push_back(corpus.Message(inbox, uid++, date));
    }
    if (auto done = (*store)->UpsertMessages(chunk); !done) Die("write: " + done.error().Text());
    written += n;
  }
  // As a store in use has it: its search index complete. Otherwise every
  // start would index the backlog in the background beside the start.
  if (auto done = (*store)->IndexSearchBacklog(); !done) Die("index: " + done.error().Text());
}

void Print(const char* what, const std::vector<Start>& runs, const Summary& bare_ms, const Summary& bare_pss) {
  std::vector<double> ms, before, page, bootstrap, list, pss, rss, self, web;
  for (const auto& r : runs) {
    ms.push_back(r.ms);
    before.push_back(r.ms - r.page_ms);
    page.push_back(r.page_ms);
    bootstrap.push_back(r.bootstrap_ms);
    list.push_back(r.list_ms);
    pss.push_back(r.pss);
    rss.push_back(r.rss);
    self.push_back(r.self_pss);
    web.push_back(r.web_pss);
  }
  const Summary t = Summarize(ms), p = Summarize(pss);
  std::printf("  %-28s first list median %7.0f ms  p90 %7.0f ms  (%.2f x the bare window; %lld rows)\n", what,
              t.median, t.p90, bare_ms.median > 0 ? t.median / bare_ms.median : 0, (long long)runs.back().rows);
  std::printf("  %-28s of which before the page (program start to its navigation) %.0f ms, the page %.0f ms:"
              " bootstrap at %.0f, first list answer at %.0f ms (medians)\n",
              "", Summarize(before).median, Summarize(page).median, Summarize(bootstrap).median,
              Summarize(list).median);
  std::printf("  %-28s memory median %6.1f MB (program %.1f + %lld web processes %.1f; resident %.1f MB)"
              "  (%.2f x the bare window)\n",
              "", p.median, Summarize(self).median, (long long)runs.back().web_processes, Summarize(web).median,
              Summarize(rss).median, bare_pss.median > 0 ? p.median / bare_pss.median : 0);
  std::printf("  %-28s goals: first list under 1.5 s %s, memory under 200 MB %s\n", "",
              bench::Verdict(t.median < 1500), bench::Verdict(p.median < 200));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--one") return RunOne(argv[2], argv[3], std::atof(argv[4]));

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  if (os::GetEnv("DISPLAY").empty() && os::GetEnv("WAYLAND_DISPLAY").empty()) {
    const std::string wrapper = std::string(CORVANE_SOURCE_DIR) + "/tests/support/run_with_display.sh";
    ::execl(wrapper.c_str(), wrapper.c_str(), self.c_str(), nullptr);
    Die("no display, and cannot start " + wrapper);
  }

  const char* env_messages = std::getenv("CORVANE_BENCH_MESSAGES");
  const int messages = env_messages != nullptr && std::atoi(env_messages) > 0 ? std::atoi(env_messages) : 100000;
  const int pairs = bench::PairsFromEnv(5);

  std::string tmpl = (fs::temp_directory_path() / "corvane-desktop-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) Die("mkdtemp failed");
  const fs::path root = tmpl;
  // Every user folder inside the run's own, so no start touches the user's
  // files, and the update check kept off the network (a closed loopback
  // proxy).
  for (const char* sub : {"home", "config", "share", "cache", "run", "key", "bare", "demo", "big"}) {
    fs::create_directories(root / sub);
  }
  ::chmod((root / "run").c_str(), 0700);
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  ::setenv(os::kTestProtectionKeyDirVar, (root / "key").c_str(), 1);
  ::setenv("https_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  ::unsetenv("CORVANE_STORAGE_DIR");

  std::printf("Desktop start: %s\n", bench::MachineLoad().c_str());
  const double fill_start = WallMs();
  FillStore(root / "big", messages);
  std::printf("  filled a store with %d messages in %.0f s\n", messages, (WallMs() - fill_start) / 1000);

  const std::vector<std::pair<std::string, fs::path>> modes = {
      {"bare", root / "bare"}, {"demo", root / "demo"}, {"big", root / "big"}};
  std::map<std::string, std::vector<Start>> runs;
  for (const auto& [mode, dir] : modes) StartOnce(self, mode, dir.string());  // unmeasured
  for (int i = 0; i < pairs; ++i) {
    for (size_t k = 0; k < modes.size(); ++k) {
      const auto& [mode, dir] = modes[i % 2 == 0 ? k : modes.size() - 1 - k];
      runs[mode].push_back(StartOnce(self, mode, dir.string()));
    }
  }

  std::vector<double> bare_ms, bare_page, bare_pss;
  for (const auto& r : runs["bare"]) {
    bare_ms.push_back(r.ms);
    bare_page.push_back(r.page_ms);
    bare_pss.push_back(r.pss);
  }
  const Summary bms = Summarize(bare_ms), bpss = Summarize(bare_pss);
  std::printf("  %-28s first paint median %7.0f ms (the page %.0f ms), memory median %.1f MB (%d starts each)\n",
              "bare window (baseline)", bms.median, Summarize(bare_page).median, bpss.median, pairs);
  Print("demo workspace", runs["demo"], bms, bpss);
  Print(("store of " + std::to_string(messages)).c_str(), runs["big"], bms, bpss);
  std::printf("  %s\n", bench::MachineLoad().c_str());

  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
