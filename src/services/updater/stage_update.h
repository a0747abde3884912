// Staging an update: download, check and unpack a release so that applying
// it needs nothing more from the network.
#pragma once

#include <functional>
#include <string>

#include "common/context.h"
#include "common/error.h"
#include "services/updater/update_records.h"

namespace corvane::services {

using UpdateProgressCallback = std::function<void(const UpdateProgress&)>;

struct StagedUpdate {
  std::string path;       // the unpacked folder of a portable copy
  bool portable = false;  // always true here: this platform has no installer
};

// "<user cache folder>/Corvane-Updates"; empty when the home folder is
// unknown.
std::string UpdateStagingDir();

// Stages release under ctx, reporting each step to on_progress (may be empty),
// every report carrying the release's version:
// - the version must pass ValidateUpdateVersion;
// - the portable package (PortableURL with PortableSHA256; a release without
//   one cannot be staged here) is downloaded into the staging folder as
//   "Corvane-<version>-linux-x64.zip", each download report as "downloading"
//   with percent min(90, downloaded * 90 / total) (0 while the total is
//   unknown) and both byte counts;
// - "extracting" at 95, then ExtractPortableBinaries into "portable-<version>"
//   of the staging folder;
// - "ready" at 100, returning that folder.
// Every failure is reported once as "error" (percent and byte counts 0, the
// error's text as message) and then returned.
Result<StagedUpdate> StageUpdateWithProgress(const Context& ctx, const UpdateProgressCallback& on_progress,
                                             const UpdateRelease& release);

}  // namespace corvane::services
