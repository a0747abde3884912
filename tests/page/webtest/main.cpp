// corvane-webtest: the page test bridge. The real App over a temporary data
// directory (the demo workspace on first start), the same dispatcher and
// operation table as the desktop program, and the page it carries served on
// 127.0.0.1 (page_test_server.h), so page tests drive the real page against
// the real application in Chromium. Test-only, never installed.
//
//   corvane-webtest [--data-dir DIR] [--mail-peers] [--oauth-provider]
//
// Prints one JSON line on standard output once it serves:
//   {"url":"http://127.0.0.1:PORT/?token=T","origin":"http://127.0.0.1:PORT",
//    "token":"T","dataDir":"..."}
// and runs until standard input closes (or SIGTERM/SIGINT). Without
// --data-dir the data directory is a temporary folder, removed at the end.
// With --mail-peers it first starts the Dovecot and aiosmtpd test servers on
// free loopback ports with one mailbox, makes the application trust their
// test CAs, and adds "mail": {"host", "imapPort", "imapStartTLSPort",
// "smtpPort", "smtpStartTLSPort", "user", "password"} to that line
// (mail_peers.h); the servers stop when the program ends. With
// --oauth-provider the browser sign-in and the engine's token renewal go to
// an OAuth provider of this program's own on loopback (oauth_provider.h)
// instead of the build's providers, and the line has "oauth": {"authURL",
// "tokenURL", "clientId", "accessToken", "refreshToken", "email"}; with the
// mail peers too, the access token is one the IMAP server takes for the
// mailbox over XOAUTH2 and the address is the mailbox's.
//
// The controls (POST /__test/<name>, JSON body):
//   dialog   {"answers": ["/path/a.eml", "", {"error": "text"}]}  queued
//            answers of the save and folder dialogs, taken in order; an
//            empty text is "cancelled"; with the queue empty a dialog is
//            cancelled
//   emit     {"event": "mail:synced", "payload": {...}}  through App's engine
//            notifier (mail:* events, whose payload is an object of texts and
//            integers) or straight to the page (the app:* events)
//   reset    forgets the recorded window operations, dialogs and links
//   deliver  {"mailbox": "INBOX", "message": "..."}  puts a message into the
//            mailbox on the IMAP server (only with --mail-peers)
// and GET /__test/state answers {"eventStreams": n, "app": {"window":
// {"visible", "minimised", "maximised"}, "windowOps": ["Show", ...],
// "dialogs": [{"kind": "save" | "folder", ...}], "opened": ["OpenURL(u)",
// "OpenFolder(p)"], "notes": ["drag", ...], "tokenRequests": [{"grant",
// "ok", "error"}, ...]}} (the last: what the OAuth provider was asked).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "app/app.h"
#include "app/dispatcher.h"
#include "app/operations.h"
#include "common/json.h"
#include "common/random.h"
#include "mcp/tool_schemas.h"
#include "os/data_protection.h"
#include "protocols/oauth/token_refresh.h"
#include "support/recording_ports.h"
#include "webtest/mail_peers.h"
#include "webtest/oauth_provider.h"
#include "webtest/page_test_server.h"

namespace {

using namespace corvane;

// What the application asked of the desktop, recorded for the tests.
class Recorder {
 public:
  void Add(const char* list, std::string entry_json) {
    std::lock_guard lock(mu_);
    lists_[list].push_back(std::move(entry_json));
  }
  void Reset() {
    std::lock_guard lock(mu_);
    lists_.clear();
  }
  // The state's "app" member: the window as the application left it, and
  // what it asked of the window, the dialogs and the launcher, in order.
  std::string Json(const testing::RecordingWindow& window, const testing::RecordingLauncher& launcher) {
    const std::vector<std::string> ops = window.log.Calls();
    bool visible = true;
    for (const auto& op : ops) {
      if (op == "Show") visible = true;
      if (op == "Hide") visible = false;
    }
    std::lock_guard lock(mu_);
    JsonWriter w;
    w.BeginObject().Key("window").BeginObject().Member("visible", visible)
        .Member("minimised", window.minimised.load()).Member("maximised", window.maximised.load()).EndObject();
    w.Key("windowOps").BeginArray();
    for (const auto& op : ops) w.String(op);
    w.EndArray().Key("opened").BeginArray();
    for (const auto& call : launcher.log.Calls()) w.String(call);
    w.EndArray();
    for (const char* name : {"dialogs", "notes", "tokenRequests"}) {
      w.Key(name).BeginArray();
      for (const auto& e : lists_[name]) w.Raw(e);
      w.EndArray();
    }
    w.EndObject();
    return w.Take();
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::vector<std::string>> lists_;
};

std::string Quoted(std::string_view s) {
  std::string out;
  AppendJsonString(out, s);
  return out;
}

class TestEvents : public app::EventSink {
 public:
  void Emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mu_);
    if (server_ != nullptr) server_->PushEvent(event, payload_json);
  }
  void Bind(webtest::PageTestServer* s) {
    std::lock_guard lock(mu_);
    server_ = s;
  }

 private:
  std::mutex mu_;
  webtest::PageTestServer* server_ = nullptr;
};

class TestDialogs : public app::DialogPort {
 public:
  explicit TestDialogs(Recorder& r) : rec_(r) {}
  Result<std::string> SaveFile(const app::SaveFileRequest& request) override {
    JsonWriter w;
    w.BeginObject().Member("kind", "save").Member("title", request.title)
        .Member("suggestedName", request.suggested_name).Key("filters").BeginArray();
    for (const auto& f : request.filters) {
      w.BeginObject().Member("name", f.display_name).Member("pattern", f.pattern).EndObject();
    }
    w.EndArray().EndObject();
    rec_.Add("dialogs", w.Take());
    return Next();
  }
  Result<std::string> ChooseFolder(const std::string& title) override {
    JsonWriter w;
    w.BeginObject().Member("kind", "folder").Member("title", title).EndObject();
    rec_.Add("dialogs", w.Take());
    return Next();
  }
  Status Queue(const Json& body) {
    const Json* answers = body.is_object() && body.contains("answers") ? &body["answers"] : nullptr;
    if (answers == nullptr || !answers->is_array()) return Fail("dialog: {\"answers\": [...]} expected");
    std::lock_guard lock(mu_);
    for (const auto& a : *answers) {
      if (a.is_string()) {
        queue_.push_back(a.get<std::string>());
      } else if (a.is_object() && a.contains("error") && a["error"].is_string()) {
        queue_.push_back(Fail(a["error"].get<std::string>()));
      } else {
        return Fail("dialog: an answer is a path text or {\"error\": text}");
      }
    }
    return Ok();
  }

 private:
  Result<std::string> Next() {
    std::lock_guard lock(mu_);
    if (queue_.empty()) return std::string();
    auto r = queue_.front();
    queue_.pop_front();
    return r;
  }
  Recorder& rec_;
  std::mutex mu_;
  std::deque<Result<std::string>> queue_;
};

// The page test bridge never reaches an update host: every updater call
// answers that updates are off here (the page shows the error as it would a
// feed that cannot be read).
class NoUpdates : public app::UpdaterPort {
 public:
  Result<models::UpdateCheckResult> Check(const Context&) override { return Off(); }
  Result<app::StagedUpdate> Stage(const Context&, const models::UpdateRelease&,
                                  const std::function<void(const models::UpdateProgress&)>&) override {
    return Off();
  }
  Status Apply(const app::StagedUpdate&) override { return Off(); }
  Result<std::string> DownloadAndLaunchInstaller(const Context&, const std::string&, const std::string&) override {
    return Off();
  }
  Status ValidateURL(const std::string&) override { return Ok(); }

 private:
  static std::unexpected<Error> Off() { return Fail("updates are off in the page test bridge"); }
};

// An engine payload from a JSON object of texts and whole numbers.
Result<services::EventPayload> EnginePayload(const Json& v) {
  if (!v.is_object()) return Fail("emit: a mail event's payload is an object");
  services::EventPayload p;
  for (const auto& [key, value] : v.items()) {
    if (value.is_string()) {
      p[key] = value.get<std::string>();
    } else if (value.is_number_integer()) {
      p[key] = value.get<int64_t>();
    } else {
      return Fail("emit: payload member " + key + " is neither text nor a whole number");
    }
  }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::string data_dir;
  bool mail_peers = false;
  bool oauth_provider = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--data-dir" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (a == "--mail-peers") {
      mail_peers = true;
    } else if (a == "--oauth-provider") {
      oauth_provider = true;
    } else {
      std::cerr << "usage: corvane-webtest [--data-dir DIR] [--mail-peers] [--oauth-provider]\n";
      return 2;
    }
  }
  // The run's own folder: the data directory unless one was named, and the
  // vault's per-user key unless the caller chose a key folder, so a page test
  // never touches the real user's key.
  const std::filesystem::path run_dir =
      std::filesystem::temp_directory_path() / ("corvane-webtest-" + RandomHex(6));
  if (data_dir.empty()) data_dir = (run_dir / "data").string();
  ::setenv(os::kTestProtectionKeyDirVar, (run_dir / "protection-key").c_str(), 0);

  // SIGTERM and SIGINT end the run as closing standard input does.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // Before the App: TLS trust comes from SSL_CERT_FILE, set here.
  std::optional<webtest::MailPeers> peers;
  if (mail_peers) {
    std::filesystem::create_directories(run_dir);
    auto started = webtest::MailPeers::Start((run_dir / "ca-bundle.pem").string());
    if (!started) {
      std::cerr << started.error().Text() << '\n';
      return 1;
    }
    peers = *started;
  }

  Recorder rec;
  std::unique_ptr<webtest::OAuthProvider> provider;
  if (oauth_provider) {
    webtest::OAuthProvider::Tokens tokens{"ya29.webtest-" + RandomHex(12), "1//webtest-refresh-" + RandomHex(12),
                                          "webtest@example.test"};
    if (peers) {
      tokens.access_token = peers->IMAPBearerToken();
      tokens.email = peers->User();
    }
    auto started = webtest::OAuthProvider::Start(std::move(tokens), [&rec](std::string entry) {
      rec.Add("tokenRequests", std::move(entry));
    });
    if (!started) {
      std::cerr << started.error().Text() << '\n';
      return 1;
    }
    provider = std::move(*started);
  }
  auto window = std::make_shared<testing::RecordingWindow>();
  auto launcher = std::make_shared<testing::RecordingLauncher>();
  auto events = std::make_shared<TestEvents>();
  auto dialogs = std::make_shared<TestDialogs>(rec);
  app::AppOptions options;
  options.ports.window = window;
  options.ports.events = events;
  options.ports.dialogs = dialogs;
  options.ports.launcher = launcher;
  options.ports.autostart = std::make_shared<testing::FakeAutoStart>();
  options.ports.updater = std::make_shared<NoUpdates>();
  options.mcp_tool_count = int(mcp::MCPToolSchemas().size());
  options.data_dir = [data_dir] { return data_dir; };
  if (provider) {
    webtest::OAuthProvider* p = provider.get();
    options.oauth_spec = [p](std::string_view name) { return p->Spec(name); };
    options.engine.refresh_oauth = [p](const Context& ctx, const models::OAuthTokenBundle& old) {
      return protocols::oauth::RefreshOAuthToken(ctx, old, p->Spec(old.ProviderID));
    };
  }
  auto application = app::App::Create(std::move(options));
  app::Dispatcher dispatcher(application);

  webtest::PageTestServerOptions server_options;
  for (const auto& op : app::Operations()) server_options.operations.emplace_back(op.name);
  server_options.dispatch = [&dispatcher](std::string_view op, std::string_view args) {
    return dispatcher.Call(op, args);
  };
  server_options.state = [&rec, window, launcher] { return rec.Json(*window, *launcher); };
  server_options.note = [&rec](std::string_view note) { rec.Add("notes", Quoted(note)); };
  server_options.control = [&](std::string_view control, const Json& body) -> Result<std::string> {
    if (control == "dialog") {
      Status queued = dialogs->Queue(body);
      if (!queued) return Fail(queued.error());
      return std::string("null");
    }
    if (control == "reset") {
      rec.Reset();
      window->log.Clear();
      launcher->log.Clear();
      return std::string("null");
    }
    if (control == "deliver" && peers) {
      Status delivered = peers->Deliver(body);
      if (!delivered) return Fail(delivered.error());
      return std::string("null");
    }
    if (control == "emit") {
      if (!body.is_object() || !body.contains("event") || !body["event"].is_string()) {
        return Fail("emit: {\"event\": name, \"payload\": value} expected");
      }
      const std::string event = body["event"].get<std::string>();
      const Json payload = body.contains("payload") ? body["payload"] : Json();
      if (event.starts_with("mail:")) {
        auto p = EnginePayload(payload);
        if (!p) return Fail(p.error());
        application->RelayEngineEvent(event, *p);
      } else {
        events->Emit(event, WriteJson(payload));
      }
      return std::string("null");
    }
    return Fail("no such control: " + std::string(control));
  };
  auto server = webtest::PageTestServer::Start(std::move(server_options));
  if (!server) {
    std::cerr << server.error().Text() << '\n';
    return 1;
  }
  events->Bind(server->get());

  auto shell = Context::WithCancel(Context::Background());
  application->Startup(app::ShellContext{shell.ctx, {}});

  const std::string origin = "http://127.0.0.1:" + std::to_string((*server)->port());
  JsonWriter hello;
  hello.BeginObject()
      .Member("url", origin + "/?token=" + (*server)->token())
      .Member("origin", origin)
      .Member("token", (*server)->token())
      .Member("dataDir", data_dir);
  if (peers) hello.Key("mail").Raw(peers->Json());
  if (provider) hello.Key("oauth").Raw(provider->Json());
  hello.EndObject();
  std::cout << hello.str() << std::endl;

  // Until standard input closes or a stop signal arrives.
  std::thread stdin_watch([] {
    char buf[256];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    ::kill(::getpid(), SIGTERM);
  });
  int sig = 0;
  sigwait(&stop_signals, &sig);

  events->Bind(nullptr);
  server->reset();
  shell.cancel();
  application->Shutdown();
  application.reset();
  stdin_watch.detach();
  std::error_code ec;
  std::filesystem::remove_all(run_dir, ec);
  return 0;
}
