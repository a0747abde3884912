// Recording stand-ins for the application's ports (src/app/ports.h): each
// keeps what App asked of it, in order, and answers from values a test sets.
// Thread-safe; Wait* helpers block on an event with a deadline.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/ports.h"

namespace corvane::testing {

// A log of calls ("Show", "SetAlwaysOnTop(true)", ...) shared by the fakes.
class CallLog {
 public:
  void Add(std::string call) {
    {
      std::lock_guard lock(mu_);
      calls_.push_back(std::move(call));
    }
    cv_.notify_all();
  }
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    calls_.clear();
  }
  bool Contains(const std::string& call) const {
    std::lock_guard lock(mu_);
    for (const auto& c : calls_) {
      if (c == call) return true;
    }
    return false;
  }
  size_t Count(const std::string& call) const {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (const auto& c : calls_) n += c == call;
    return n;
  }
  // Waits until call has been made n times (true) or the timeout passed.
  bool WaitForCount(const std::string& call, size_t n,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] {
      size_t seen = 0;
      for (const auto& c : calls_) seen += c == call;
      return seen >= n;
    });
  }
  // Waits until call has been made (true) or the timeout passed.
  bool WaitFor(const std::string& call, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] {
      for (const auto& c : calls_) {
        if (c == call) return true;
      }
      return false;
    });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::string> calls_;
};

class RecordingWindow final : public app::WindowPort {
 public:
  void Show() override { log.Add("Show"); }
  void Hide() override { log.Add("Hide"); }
  void Minimise() override {
    minimised = true;
    log.Add("Minimise");
  }
  void Unminimise() override {
    minimised = false;
    log.Add("Unminimise");
  }
  bool IsMinimised() override { return minimised; }
  bool ToggleMaximise() override {
    maximised = !maximised;
    log.Add("ToggleMaximise");
    return maximised;
  }
  bool IsMaximised() override { return maximised; }
  void SetAlwaysOnTop(bool on) override { log.Add(on ? "SetAlwaysOnTop(true)" : "SetAlwaysOnTop(false)"); }
  void Quit() override {
    log.Add("Quit");
    if (on_quit) on_quit();
  }

  CallLog log;
  std::atomic<bool> minimised{false};
  std::atomic<bool> maximised{false};
  // Runs inside Quit (a test's stand-in for the shell's close sequence).
  std::function<void()> on_quit;
};

struct EmittedEvent {
  std::string name;
  std::string payload;
  bool operator==(const EmittedEvent&) const = default;
};

class RecordingEvents final : public app::EventSink {
 public:
  void Emit(std::string_view event, std::string payload_json) override {
    {
      std::lock_guard lock(mu_);
      events_.push_back({std::string(event), std::move(payload_json)});
    }
    cv_.notify_all();
  }
  std::vector<EmittedEvent> Events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Waits until the event named name arrived n times.
  bool WaitForEvent(std::string_view name, size_t n = 1,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] {
      size_t seen = 0;
      for (const auto& e : events_) seen += e.name == name;
      return seen >= n;
    });
  }
  // Waits until at least n events arrived.
  bool WaitForCount(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<EmittedEvent> events_;
};

class RecordingTray final : public app::TrayPort {
 public:
  void Start(app::TrayActions a) override {
    {
      std::lock_guard lock(mu_);
      actions = std::move(a);
    }
    log.Add("Start");
  }
  void Stop() override { log.Add("Stop"); }
  void SetLanguage(const std::string& setting) override { log.Add("SetLanguage(" + setting + ")"); }
  void UpdateUnread(int64_t count) override { log.Add("UpdateUnread(" + std::to_string(count) + ")"); }
  void SetUpdateReady(const std::string& version) override { log.Add("SetUpdateReady(" + version + ")"); }
  void ShowNotification(const std::string& title, const std::string& text) override {
    log.Add("ShowNotification(" + title + "|" + text + ")");
  }
  void ShowNewMail(int64_t count, const std::string& name, const std::string& email,
                   const std::string& subject) override {
    log.Add("ShowNewMail(" + std::to_string(count) + "|" + name + "|" + email + "|" + subject + ")");
  }
  bool Available() override { return available; }

  app::TrayActions Actions() {
    std::lock_guard lock(mu_);
    return actions;
  }

  CallLog log;
  std::atomic<bool> available{true};

 private:
  std::mutex mu_;
  app::TrayActions actions;
};

class FakeAutoStart final : public app::AutoStartPort {
 public:
  bool Get() override { return on; }
  Status Set(bool v) override {
    if (!fail_with.empty()) return Fail(fail_with);
    on = v;
    return Ok();
  }
  std::atomic<bool> on{false};
  std::string fail_with;  // set before use
};

class RecordingLauncher final : public app::LauncherPort {
 public:
  Status OpenURL(const std::string& url) override {
    log.Add("OpenURL(" + url + ")");
    return Ok();
  }
  Status OpenFolder(const std::string& path) override {
    log.Add("OpenFolder(" + path + ")");
    return Ok();
  }
  CallLog log;
};

// Answers dialogs from queues a test fills; an empty queue answers "" (the
// user cancelled).
class QueuedDialogs final : public app::DialogPort {
 public:
  Result<std::string> SaveFile(const app::SaveFileRequest& request) override {
    std::lock_guard lock(mu_);
    save_requests.push_back(request);
    return Next(save_answers);
  }
  Result<std::string> ChooseFolder(const std::string& title) override {
    std::lock_guard lock(mu_);
    folder_titles.push_back(title);
    return Next(folder_answers);
  }

  std::vector<Result<std::string>> save_answers;
  std::vector<Result<std::string>> folder_answers;
  std::vector<app::SaveFileRequest> save_requests;
  std::vector<std::string> folder_titles;

 private:
  static Result<std::string> Next(std::vector<Result<std::string>>& q) {
    if (q.empty()) return std::string();
    Result<std::string> a = q.front();
    q.erase(q.begin());
    return a;
  }
  std::mutex mu_;
};

// The self-updater without an update host. Check answers check_answer (a
// failed check until a test sets one, so that no test reaches the network);
// Stage reports one "downloading" step, waits while held, then answers
// stage_answer ("ready" reported) or its error ("error" reported), as the
// real updater reports its end.
class FakeUpdater final : public app::UpdaterPort {
 public:
  Result<models::UpdateCheckResult> Check(const Context&) override {
    log.Add("Check");
    std::lock_guard lock(mu_);
    return check_answer;
  }
  Result<app::StagedUpdate> Stage(const Context& ctx, const models::UpdateRelease& release,
                                  const std::function<void(const models::UpdateProgress&)>& on_progress) override {
    log.Add("Stage(" + release.Version + ")");
    auto report = [&](const char* stage, int percent, const std::string& message) {
      models::UpdateProgress p;
      p.Version = release.Version;
      p.Stage = stage;
      p.Percent = percent;
      p.Message = message;
      if (on_progress) on_progress(p);
    };
    report("downloading", 50, "");
    Result<app::StagedUpdate> answer = app::StagedUpdate{};
    {
      std::unique_lock lock(mu_);
      ++staging_;
      cv_.notify_all();
      while (held_ && !ctx.Done()) cv_.wait_for(lock, std::chrono::milliseconds(20));
      --staging_;
      answer = stage_answer;
    }
    if (answer) report("ready", 100, "");
    else report("error", 0, answer.error().Text());
    return answer;
  }
  Status Apply(const app::StagedUpdate& staged) override {
    log.Add("Apply(" + staged.path + (staged.portable ? "|portable)" : "|installer)"));
    std::lock_guard lock(mu_);
    return apply_answer;
  }
  Result<std::string> DownloadAndLaunchInstaller(const Context&, const std::string& url,
                                                 const std::string& sha256) override {
    log.Add("Install(" + url + "|" + sha256 + ")");
    std::lock_guard lock(mu_);
    return install_answer;
  }
  Status ValidateURL(const std::string& url) override {
    log.Add("ValidateURL(" + url + ")");
    std::lock_guard lock(mu_);
    return validate_answer;
  }

  // Stagings wait in Stage until Release (or their context ends).
  void Hold() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }
  // Waits until a staging waits in Stage.
  bool WaitForStaging(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return staging_ > 0; });
  }
  template <typename F>
  void Set(F change) {
    std::lock_guard lock(mu_);
    change(*this);
  }

  CallLog log;
  // Read and written under Set once App runs.
  Result<models::UpdateCheckResult> check_answer = Fail("检查更新失败: no update host in tests");
  Result<app::StagedUpdate> stage_answer = Fail("no update host in tests");
  Status apply_answer = Ok();
  Result<std::string> install_answer = Fail("no installer in tests");
  Status validate_answer = Ok();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  int staging_ = 0;
};

// All recording ports at once, and the AppPorts that hand them to App.
struct RecordingPorts {
  std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::shared_ptr<QueuedDialogs> dialogs = std::make_shared<QueuedDialogs>();
  std::shared_ptr<RecordingTray> tray = std::make_shared<RecordingTray>();
  std::shared_ptr<FakeAutoStart> autostart = std::make_shared<FakeAutoStart>();
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  std::shared_ptr<FakeUpdater> updater = std::make_shared<FakeUpdater>();

  app::AppPorts Ports() const {
    app::AppPorts p;
    p.window = window;
    p.events = events;
    p.dialogs = dialogs;
    p.tray = tray;
    p.autostart = autostart;
    p.launcher = launcher;
    p.updater = updater;
    return p;
  }
};

}  // namespace corvane::testing
