/*
 * Takes a release from the feed to an unpacked folder ready to be applied: version, staging folder
 * and URL are checked, then the archive is downloaded and its programs extracted. A step that
 * fails returns at once through failed, which tells both the progress callback and the caller, so
 * later steps run only on accepted input.
 */
#include "services/updater/stage_update.h"

#include <algorithm>

#include "common/utf8.h"
#include "os/paths.h"
#include "os/user_folders.h"
#include "services/updater/platform_names.h"
#include "services/updater/portable_archive.h"
#include "services/updater/update_download.h"
#include "services/updater/update_url.h"
#include "services/updater/update_version.h"

namespace corvane::services {

namespace {

namespace fs = corvane::os;

// The download's share of the whole bar; unpacking and the last stages fill
// the rest.
constexpr int64_t kDownloadPercentCap = 90;

// The format must contain "%s", and only the first one is replaced. For "portable-%s" and "4.2.0",
// at is 9, and the text before it, the version and the rest from index 11 give "portable-4.2.0".
std::string FormatName(const char* format, std::string_view version) {
  std::string out;
  std::string_view f = format;
  size_t at = f.find("%s");
  out.append(f.substr(0, at)).append(version).append(f.substr(at + 2));
  return out;
}

}  // namespace

std::string UpdateStagingDir() {
  std::string cache = fs::UserCacheDir();
  // An empty cache path stays empty, so the caller can refuse it rather than stage into a relative
  // folder.
  return cache.empty() ? std::string() : fs::JoinPath(cache, kStagingFolderName);
}

Result<StagedUpdate> StageUpdateWithProgress(const Context& ctx, const UpdateProgressCallback& on_progress,
                                             const UpdateRelease& release) {
  auto report = [&](const char* stage, int percent, int64_t downloaded = 0, int64_t total = 0) {
    if (!on_progress) return;
    on_progress(UpdateProgress{release.Version, stage, percent, downloaded, total, ""});
  };
  auto failed = [&](const Error& err) -> Result<StagedUpdate> {
    if (on_progress) on_progress(UpdateProgress{release.Version, update_stage::kError, 0, 0, 0, err.Text()});
    return std::unexpected(err);
  };

  // The version becomes part of file and folder names below, so it is checked before any path is
  // built from it.
  if (Status st = ValidateUpdateVersion(release.Version); !st) return failed(st.error());
  std::string version(TrimSpace(release.Version));
  std::string staging = UpdateStagingDir();
  if (staging.empty()) return failed(Error("找不到用户缓存目录，无法暂存更新"));

  std::string url(TrimSpace(release.PortableURL));
  if (url.empty()) return failed(Error("更新清单没有提供此平台的便携更新包"));
  if (Status st = ValidateUpdateURL(url); !st) return failed(st.error());

  std::string archive = fs::JoinPath(staging, FormatName(kPortableArchiveFormat, version));
  auto on_bytes = [&](int64_t downloaded, int64_t total) {
    // Multiplying before dividing keeps the precision: 50 of 200 bytes gives 50 * 90 / 200 = 22. A
    // total of 0 reports 0 percent, and the minimum holds the bar at 90 if more bytes arrive than
    // total announced.
    int64_t pct = total > 0 ? std::min(kDownloadPercentCap, downloaded * kDownloadPercentCap / total) : 0;
    report(update_stage::kDownloading, static_cast<int>(pct), downloaded, total);
  };
  if (Status st = DownloadFileWithSHA256(ctx, url, archive, release.PortableSHA256, on_bytes); !st) {
    return failed(st.error());
  }

  report(update_stage::kExtracting, 95);
  std::string folder = fs::JoinPath(staging, FormatName(kPortableFolderFormat, version));
  if (Status st = ExtractPortableBinaries(archive, folder); !st) return failed(st.error());
  report(update_stage::kReady, 100);
  return StagedUpdate{folder, true};
}

}  // namespace corvane::services
