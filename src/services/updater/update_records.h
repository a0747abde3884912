// The records the updater hands to the application and the page: one release
// of the feed, the result of a check and one progress report. They are page
// records (models/page_records.h) with their JSON form in models/json.h, where
// the page's types are generated from; the updater names them here.
#pragma once

#include "models/json.h"
#include "models/page_records.h"

namespace corvane::services {

using models::UpdateCheckResult;
using models::UpdateProgress;
using models::UpdateRelease;
// Reads a release object; unknown members are ignored, absent or null ones
// stay empty, a member of the wrong kind is an error naming it.
using models::UpdateReleaseFromJson;

// Stages of a staging run, in the order they are reported.
namespace update_stage {
inline constexpr const char* kDownloading = "downloading";
inline constexpr const char* kExtracting = "extracting";
inline constexpr const char* kVerifying = "verifying";
inline constexpr const char* kReady = "ready";
inline constexpr const char* kError = "error";
}  // namespace update_stage

}  // namespace corvane::services
