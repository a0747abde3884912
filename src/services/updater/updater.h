// The self-updater: what the application calls to check for, stage and apply
// updates. It keeps no state between calls; which update is staged, the
// timers and the events belong to the caller.
//
//   CheckForUpdates(ctx)                          -> UpdateCheckResult
//   StageUpdateWithProgress(ctx, on_progress, r)  -> StagedUpdate {path, portable}
//   ApplyStagedUpdate(path, portable)             -> Status; then quit at once
//   DownloadAndLaunchInstaller(ctx, url, sha256)  -> always an error here
//   ValidateUpdateURL(url)                        -> Status
#pragma once

#include "services/updater/apply_update.h"
#include "services/updater/stage_update.h"
#include "services/updater/update_check.h"
#include "services/updater/update_records.h"
#include "services/updater/update_url.h"
#include "services/updater/update_version.h"
