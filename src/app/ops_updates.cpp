// Self-updating from the application's side: the background checker, one
// staging task at a time with its progress sent to the page, the staged
// update kept under updateMu_, the tray's check, and applying an update or
// an installer followed by a delayed quit. The updater itself (download,
// hash check, unpacking, the swap) sits behind UpdaterPort.
//
// Events: "app:update-available" (a check found a release), "app:update-
// ready" (a staging finished, or the release asked for is staged already),
// "app:update-progress" (each report of a staging) and "app:update-checked"
// (only the tray's check, when it failed or found nothing).
#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "common/utf8.h"
#include "common/version.h"
#include "models/json.h"

namespace corvane::app {
namespace {

constexpr std::chrono::seconds kCheckLimit{15};
// Covers a whole download, check and unpack.
constexpr std::chrono::seconds kStageLimit{180};

constexpr std::string_view kEventChecked = "app:update-checked";
constexpr std::string_view kEventAvailable = "app:update-available";
constexpr std::string_view kEventReady = "app:update-ready";
constexpr std::string_view kEventProgress = "app:update-progress";

// What the page and the tray's restart item show once release is staged.
models::UpdateCheckResult ReadyRecord(const models::UpdateRelease& release) {
  models::UpdateCheckResult ready;
  ready.HasUpdate = true;
  ready.CurrentVersion = std::string(kVersion);
  ready.CurrentBuild = kBuildNumber;
  ready.Release = release;
  ready.Message = "Corvane v" + release.Version + " 已下载就绪，重启即可生效";
  ready.ReadyToRestart = true;
  return ready;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Whether a staged release is the package the page asks to install: the
// same address and checksum (letter case aside) of the staged kind.
bool IsStagedPackage(const models::UpdateRelease& release, bool portable, const std::string& url,
                     const std::string& checksum) {
  const std::string& staged_url = portable ? release.PortableURL : release.DownloadURL;
  const std::string& staged_sum = portable ? release.PortableSHA256 : release.SHA256;
  return TrimSpace(staged_url) == TrimSpace(url) && EqualFoldASCII(TrimSpace(staged_sum), checksum);
}

}  // namespace

void App::startUpdateChecker() {
  auto self = shared_from_this();
  (void)spawn([self](const Context& ctx) {
    if (self->waitOrEnd(ctx, self->options_.timings.update_check_delay)) return;
    for (;;) {
      auto limited = Context::WithTimeout(ctx, kCheckLimit);
      auto checked = self->ports_.updater->Check(limited.ctx);
      limited.cancel();
      // A failed check or no update sends nothing: without a network the
      // page hears nothing of the checker.
      if (checked && checked->HasUpdate && checked->Release) {
        self->emit(kEventAvailable, models::ToJson(*checked));
        self->stageUpdateInBackground(*checked->Release);
      }
      if (self->waitOrEnd(ctx, self->options_.timings.update_check_period)) return;
    }
  });
}

void App::stageUpdateInBackground(const models::UpdateRelease& release) {
  std::string staged_path;
  {
    std::lock_guard lock(updateMu_);
    if (stagedUpdateRelease_ && stagedUpdateRelease_->Version == release.Version) staged_path = stagedUpdatePath_;
  }
  // Staged already and still there (the file test runs outside the lock).
  if (!staged_path.empty() && Exists(staged_path)) {
    emit(kEventReady, models::ToJson(ReadyRecord(release)));
    return;
  }
  {
    std::lock_guard lock(updateMu_);
    if (stagingUpdate_) return;  // one staging at a time
    stagingUpdate_ = true;
  }
  auto self = shared_from_this();
  bool started = spawn([self, release](const Context& ctx) {
    auto limited = Context::WithTimeout(ctx, kStageLimit);
    // The updater reports a failure as a last "error" report; nothing more
    // is said of it here.
    auto staged = self->ports_.updater->Stage(limited.ctx, release, [&self](const models::UpdateProgress& p) {
      self->emit(kEventProgress, models::ToJson(p));
    });
    limited.cancel();
    if (staged) {
      {
        std::lock_guard lock(self->updateMu_);
        self->stagedUpdatePath_ = staged->path;
        self->stagedUpdatePortable_ = staged->portable;
        self->stagedUpdateRelease_ = release;
      }
      self->ports_.tray->SetUpdateReady(release.Version);
      self->ports_.tray->ShowNotification("Corvane v" + release.Version + " 已下载就绪",
                                          "点击系统托盘或应用顶部横幅「立即重启更新」即可秒速升级");
      self->emit(kEventReady, models::ToJson(ReadyRecord(release)));
    }
    std::lock_guard lock(self->updateMu_);
    self->stagingUpdate_ = false;
  });
  if (!started) {  // shutting down
    std::lock_guard lock(updateMu_);
    stagingUpdate_ = false;
  }
}

Result<models::UpdateCheckResult> App::CheckForUpdates() {
  auto limited = Context::WithTimeout(tasks_.context(), kCheckLimit);
  auto checked = ports_.updater->Check(limited.ctx);
  limited.cancel();
  if (!checked) return Fail(checked.error());
  if (checked->HasUpdate && checked->Release) {
    {
      // Whether the staged file still exists is left to the apply step.
      std::lock_guard lock(updateMu_);
      checked->ReadyToRestart = stagedUpdateRelease_ && stagedUpdateRelease_->Version == checked->Release->Version &&
                                !stagedUpdatePath_.empty();
    }
    emit(kEventAvailable, models::ToJson(*checked));
    if (!checked->ReadyToRestart) stageUpdateInBackground(*checked->Release);
  }
  return checked;
}

void App::trayCheckForUpdates() {
  const ShellContext* sh = shell();
  if (sh == nullptr || sh->ctx.Done()) return;  // no window to tell
  auto limited = Context::WithTimeout(tasks_.context(), kCheckLimit);
  auto checked = ports_.updater->Check(limited.ctx);
  limited.cancel();
  if (!checked) {
    models::UpdateCheckResult failed;
    failed.CurrentVersion = std::string(kVersion);
    failed.CurrentBuild = kBuildNumber;
    failed.Message = "ERROR:" + checked.error().Text();
    emit(kEventChecked, models::ToJson(failed));
    return;
  }
  if (checked->HasUpdate && checked->Release) {
    emit(kEventAvailable, models::ToJson(*checked));
    // Says "ready" at once when that version is staged already.
    stageUpdateInBackground(*checked->Release);
    return;
  }
  emit(kEventChecked, models::ToJson(*checked));  // its message says the program is up to date
}

Status App::ApplyStagedUpdateAndRestart() {
  StagedUpdate staged;
  {
    std::lock_guard lock(updateMu_);
    staged = StagedUpdate{stagedUpdatePath_, stagedUpdatePortable_};
  }
  if (staged.path.empty()) {
    // Nothing staged: check and stage now, under one limit, and use that
    // staging at once (it is not recorded, and no "ready" follows).
    auto limited = Context::WithTimeout(tasks_.context(), kStageLimit);
    auto checked = ports_.updater->Check(limited.ctx);
    if (!checked) return Fail(checked.error());
    if (!checked->HasUpdate || !checked->Release) return Fail("当前已是最新版本");
    auto now = ports_.updater->Stage(limited.ctx, *checked->Release, [this](const models::UpdateProgress& p) {
      emit(kEventProgress, models::ToJson(p));
    });
    if (!now) return Fail(now.error());
    staged = *now;
  }
  if (auto applied = ports_.updater->Apply(staged); !applied) return applied;
  quitAfter(options_.timings.quit_after_apply);
  return Ok();
}

Result<std::string> App::DownloadAndInstallUpdate(const std::string& url, const std::string& sha256) {
  if (auto valid = ports_.updater->ValidateURL(url); !valid) return Fail(valid.error());
  const std::string checksum = ToLowerASCII(TrimSpace(sha256));
  if (checksum.empty()) return Fail("更新包缺少有效的 SHA-256 校验值，已拒绝安装");

  StagedUpdate staged;
  std::optional<models::UpdateRelease> release;
  {
    std::lock_guard lock(updateMu_);
    staged = StagedUpdate{stagedUpdatePath_, stagedUpdatePortable_};
    release = stagedUpdateRelease_;
  }
  // The package asked for is staged already: run it without downloading it
  // again.
  if (!staged.path.empty() && release && IsStagedPackage(*release, staged.portable, url, checksum) &&
      Exists(staged.path)) {
    if (auto applied = ports_.updater->Apply(staged); !applied) return Fail(applied.error());
    quitAfter(options_.timings.quit_after_apply);
    return staged.path;
  }

  auto limited = Context::WithTimeout(tasks_.context(), kStageLimit);
  auto installer = ports_.updater->DownloadAndLaunchInstaller(limited.ctx, url, sha256);
  limited.cancel();
  if (!installer) return Fail(installer.error());
  quitAfter(options_.timings.quit_after_installer);
  return installer;
}

void App::quitAfter(std::chrono::milliseconds delay) {
  auto self = shared_from_this();
  (void)spawn([self, delay](const Context& ctx) {
    // Cut short only by shut-down, which is already the end.
    if (self->waitOrEnd(ctx, delay)) return;
    self->QuitApplication();
  });
}

}  // namespace corvane::app
