// Update operations through App with a fake updater: the background checker,
// one staging at a time, the four events, the tray's check, and applying an
// update or installer followed by the delayed quit.
#include <gtest/gtest.h>

#include <future>
#include <cctype>
#include <filesystem>

#include "app/app.h"
#include "app_support.h"
#include "common/version.h"
#include "models/json.h"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;
using corvane::testing::EmittedEvent;

models::UpdateRelease Release(const std::string& version) {
  models::UpdateRelease r;
  r.Version = version;
  r.Build = 52;
  r.DownloadURL = "https://updates.example.org/Corvane-" + version + "-setup.exe";
  r.PortableURL = "https://updates.example.org/Corvane-" + version + "-linux-x64.zip";
  r.SHA256 = std::string(64, 'a');
  r.PortableSHA256 = std::string(64, 'b');
  return r;
}

models::UpdateCheckResult Found(const models::UpdateRelease& r) {
  models::UpdateCheckResult c;
  c.HasUpdate = true;
  c.CurrentVersion = std::string(kVersion);
  c.CurrentBuild = kBuildNumber;
  c.Release = r;
  c.Message = "发现新版本 Corvane v" + r.Version;
  return c;
}

models::UpdateCheckResult UpToDate() {
  models::UpdateCheckResult c;
  c.CurrentVersion = std::string(kVersion);
  c.CurrentBuild = kBuildNumber;
  c.Message = "当前已是最新版本";
  return c;
}

models::UpdateCheckResult Ready(const models::UpdateRelease& r) {
  models::UpdateCheckResult c = Found(r);
  c.Message = "Corvane v" + r.Version + " 已下载就绪，重启即可生效";
  c.ReadyToRestart = true;
  return c;
}

std::string ProgressJSON(const std::string& version, const char* stage, int percent, const std::string& message = "") {
  models::UpdateProgress p;
  p.Version = version;
  p.Stage = stage;
  p.Percent = percent;
  p.Message = message;
  return models::ToJson(p);
}

class AppUpdates : public testing::AppFixture {
 protected:
  void SetUp() override {
    // Only the checker's own test lets it run.
    timings.update_check_delay = std::chrono::hours(1);
    fs::create_directories(staged_dir);
  }
  // A check that finds release, and a staging into staged_dir.
  void Offer(const models::UpdateRelease& r) {
    ports.updater->Set([&](auto& u) {
      u.check_answer = Found(r);
      u.stage_answer = StagedUpdate{staged_dir.string(), true};
    });
  }
  // The events since from, of the update family only.
  std::vector<EmittedEvent> UpdateEvents(size_t from = 0) {
    std::vector<EmittedEvent> out;
    auto all = ports.events->Events();
    for (size_t i = from; i < all.size(); ++i) {
      if (all[i].name.rfind("app:update-", 0) == 0) out.push_back(all[i]);
    }
    return out;
  }
  // Stages r through CheckForUpdates and waits for its ready event.
  void StageThroughCheck(const models::UpdateRelease& r) {
    Offer(r);
    ASSERT_TRUE(app->CheckForUpdates().has_value());
    ASSERT_TRUE(ports.events->WaitForEvent("app:update-ready"));
    ASSERT_TRUE(ports.tray->log.WaitFor("SetUpdateReady(" + r.Version + ")"));
  }

  fs::path staged_dir = tmp / "portable-4.2.0";
};

TEST_F(AppUpdates, TheBackgroundCheckerIsSilentWithoutAnUpdateAndStagesOne) {
  timings.update_check_delay = std::chrono::milliseconds(10);
  // Long beside a staging by the fake, so rounds do not overlap one.
  timings.update_check_period = std::chrono::milliseconds(200);
  Start();
  // Two failed checks: the first one's round is over, and it sent nothing.
  ASSERT_TRUE(ports.updater->log.WaitForCount("Check", 2));
  EXPECT_TRUE(UpdateEvents().empty());

  const auto r = Release("4.2.0");
  Offer(r);
  ASSERT_TRUE(ports.events->WaitForEvent("app:update-ready"));
  // Later rounds find the same version staged: "available", then "ready"
  // at once, with no second staging.
  ASSERT_TRUE(ports.events->WaitForEvent("app:update-ready", 2));
  auto events = UpdateEvents();
  ASSERT_GE(events.size(), 6u);
  const std::vector<EmittedEvent> want = {
      {"app:update-available", models::ToJson(Found(r))},
      {"app:update-progress", ProgressJSON("4.2.0", "downloading", 50)},
      {"app:update-progress", ProgressJSON("4.2.0", "ready", 100)},
      {"app:update-ready", models::ToJson(Ready(r))},
      {"app:update-available", models::ToJson(Found(r))},
      {"app:update-ready", models::ToJson(Ready(r))},
  };
  EXPECT_EQ(std::vector<EmittedEvent>(events.begin(), events.begin() + 6), want);
  EXPECT_EQ(ports.updater->log.Count("Stage(4.2.0)"), 1u);
  EXPECT_TRUE(ports.tray->log.Contains("SetUpdateReady(4.2.0)"));
  EXPECT_TRUE(ports.tray->log.Contains(
      "ShowNotification(Corvane v4.2.0 已下载就绪|点击系统托盘或应用顶部横幅「立即重启更新」即可秒速升级)"));
}

TEST_F(AppUpdates, OneStagingAtATimeAndCheckForUpdatesKnowsWhatIsStaged) {
  Start();
  const auto r = Release("4.2.0");
  Offer(r);
  ports.updater->Hold();
  auto first = app->CheckForUpdates();
  ASSERT_TRUE(first.has_value()) << first.error().Text();
  EXPECT_FALSE(first->ReadyToRestart);
  ASSERT_TRUE(ports.updater->WaitForStaging());
  // A second check of the same version while its staging runs starts none.
  ASSERT_TRUE(app->CheckForUpdates().has_value());
  ports.updater->Release();
  ASSERT_TRUE(ports.events->WaitForEvent("app:update-ready"));
  EXPECT_EQ(ports.updater->log.Count("Stage(4.2.0)"), 1u);

  // Once staged: "available" with readyToRestart and no staging.
  const size_t before = ports.events->Events().size();
  auto again = app->CheckForUpdates();
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->ReadyToRestart);
  EXPECT_EQ(UpdateEvents(before),
            (std::vector<EmittedEvent>{{"app:update-available", models::ToJson(*again)}}));

  // The staged folder went away: CheckForUpdates still says ready (the apply
  // step finds out), while the tray's check stages it again.
  fs::remove_all(staged_dir);
  again = app->CheckForUpdates();
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->ReadyToRestart);
  ports.tray->Actions().onCheckUpdate();
  ASSERT_TRUE(ports.updater->log.WaitForCount("Stage(4.2.0)", 2));
}

TEST_F(AppUpdates, TheTraysCheckReportsFailuresAndUpToDate) {
  Start();
  struct Case {
    const char* name;
    Result<models::UpdateCheckResult> answer;
    models::UpdateCheckResult sent;
  } cases[] = {
      {"failed", Fail("检查更新失败: connection refused"), [] {
         models::UpdateCheckResult c;
         c.CurrentVersion = std::string(kVersion);
         c.CurrentBuild = kBuildNumber;
         c.Message = "ERROR:检查更新失败: connection refused";
         return c;
       }()},
      {"up to date", UpToDate(), UpToDate()},
  };
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ports.updater->Set([&](auto& u) { u.check_answer = c.answer; });
    const size_t before = ports.events->Events().size();
    ports.tray->Actions().onCheckUpdate();
    ASSERT_TRUE(ports.events->WaitForEvent("app:update-checked", ++n));
    EXPECT_EQ(UpdateEvents(before), (std::vector<EmittedEvent>{{"app:update-checked", models::ToJson(c.sent)}}));
  }
  EXPECT_TRUE(ports.window->log.Contains("Show")) << "the window comes to the front first";

  // A failed check through the page fails the call with the updater's text.
  ports.updater->Set([](auto& u) { u.check_answer = Fail("更新服务器返回状态 503"); });
  auto checked = app->CheckForUpdates();
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().Text(), "更新服务器返回状态 503");
}

TEST_F(AppUpdates, ApplyingQuitsOnlyAfterTheUpdateStartedAndAfterTheDelay) {
  std::promise<std::chrono::steady_clock::time_point> quit;
  ports.window->on_quit = [&] { quit.set_value(std::chrono::steady_clock::now()); };
  Start();

  // Nothing staged and nothing newer.
  ports.updater->Set([](auto& u) { u.check_answer = UpToDate(); });
  Status s = app->ApplyStagedUpdateAndRestart();
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Text(), "当前已是最新版本");

  // Nothing staged, a release found: staged now and applied, no "ready".
  const auto r = Release("4.2.0");
  Offer(r);
  ports.updater->Set([](auto& u) { u.apply_answer = Fail("update-swap script failed to start"); });
  s = app->ApplyStagedUpdateAndRestart();
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Text(), "update-swap script failed to start");
  EXPECT_FALSE(ports.window->log.Contains("Quit"));
  EXPECT_FALSE(ports.events->WaitForEvent("app:update-ready", 1, std::chrono::milliseconds(0)));

  ports.updater->Set([](auto& u) { u.apply_answer = Ok(); });
  const auto applied = std::chrono::steady_clock::now();
  ASSERT_TRUE(app->ApplyStagedUpdateAndRestart().has_value());
  EXPECT_EQ(ports.updater->log.Calls().back(), "Apply(" + staged_dir.string() + "|portable)");
  EXPECT_FALSE(ports.window->log.Contains("Quit")) << "the call answers before the quit";
  auto quit_at = quit.get_future();
  ASSERT_EQ(quit_at.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_GE(quit_at.get() - applied, timings.quit_after_apply);
  EXPECT_EQ(UpdateEvents().back().name, "app:update-progress");
}

TEST_F(AppUpdates, InstallingRunsTheStagedPackageOrDownloadsTheInstaller) {
  Start();
  const auto r = Release("4.2.0");
  StageThroughCheck(r);

  for (const char* sum : {"", "  \t"}) {
    auto out = app->DownloadAndInstallUpdate(r.PortableURL, sum);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().Text(), "更新包缺少有效的 SHA-256 校验值，已拒绝安装");
  }
  ports.updater->Set([](auto& u) { u.validate_answer = Fail("更新地址必须使用 HTTPS"); });
  auto out = app->DownloadAndInstallUpdate("http://updates.example.org/x.zip", r.PortableSHA256);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().Text(), "更新地址必须使用 HTTPS");
  ports.updater->Set([](auto& u) { u.validate_answer = Ok(); });

  // Another package: downloaded and started; a failure does not quit.
  out = app->DownloadAndInstallUpdate(r.DownloadURL, " " + r.SHA256 + " ");
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().Text(), "no installer in tests");
  EXPECT_TRUE(ports.updater->log.Contains("Install(" + r.DownloadURL + "| " + r.SHA256 + " )"))
      << "the checksum as the page sent it";
  EXPECT_FALSE(ports.window->log.Contains("Quit"));

  // The staged package itself, its checksum in upper case: no download.
  ports.updater->log.Clear();
  std::string upper = r.PortableSHA256;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  out = app->DownloadAndInstallUpdate(" " + r.PortableURL, upper);
  ASSERT_TRUE(out.has_value()) << out.error().Text();
  EXPECT_EQ(*out, staged_dir.string());
  EXPECT_EQ(ports.updater->log.Calls(),
            (std::vector<std::string>{"ValidateURL( " + r.PortableURL + ")", "Apply(" + staged_dir.string() + "|portable)"}));
  ASSERT_TRUE(ports.window->log.WaitFor("Quit"));
}

TEST_F(AppUpdates, AnInstallerThatStartedQuitsTheProgram) {
  Start();
  ports.updater->Set([](auto& u) { u.install_answer = std::string("/tmp/Corvane-setup.exe"); });
  auto out = app->DownloadAndInstallUpdate("https://updates.example.org/setup.exe", std::string(64, 'c'));
  ASSERT_TRUE(out.has_value()) << out.error().Text();
  EXPECT_EQ(*out, "/tmp/Corvane-setup.exe");
  ASSERT_TRUE(ports.window->log.WaitFor("Quit"));
}

}  // namespace
}  // namespace corvane::app
