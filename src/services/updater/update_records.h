// The records the updater hands to the application and the page: one release
// of the feed, the result of a check and one progress report, with their JSON
// form (member names and omit-when-empty rules are the page's interface).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"
#include "common/json.h"

namespace corvane::services {

// One release of the feed.
struct UpdateRelease {
  std::string Version;  // "version": digits.digits.digits to be staged
  int Build = 0;        // "build"
  std::string PubDate;  // "pubDate", carried to the page
  std::string MinOS;    // "minOS", carried to the page
  std::string DownloadURL;     // "downloadUrl": the installer
  std::string PortableURL;     // "portableUrl": the portable archive (omitted when empty)
  std::string SHA256;          // "sha256": the installer's hash (omitted when empty)
  std::string PortableSHA256;  // "portableSha256": the archive's hash (omitted when empty)
  std::string Notes;           // "notes" (omitted when empty)
};

struct UpdateCheckResult {
  bool HasUpdate = false;                // "hasUpdate"
  std::string CurrentVersion;            // "currentVersion"
  int CurrentBuild = 0;                  // "currentBuild"
  std::optional<UpdateRelease> Release;  // "release", omitted when absent
  std::string Message;                   // "message"
  bool ReadyToRestart = false;           // "readyToRestart": set by the application, never here
};

// Stages of a staging run, in the order they are reported.
namespace update_stage {
inline constexpr const char* kDownloading = "downloading";
inline constexpr const char* kExtracting = "extracting";
inline constexpr const char* kVerifying = "verifying";
inline constexpr const char* kReady = "ready";
inline constexpr const char* kError = "error";
}  // namespace update_stage

struct UpdateProgress {
  std::string Version;          // "version": the release's version
  std::string Stage;            // "stage": one of update_stage
  int Percent = 0;              // "percent": 0 to 100
  int64_t BytesDownloaded = 0;  // "bytesDownloaded"
  int64_t TotalBytes = 0;       // "totalBytes": announced length, -1 unknown, 0 outside downloading
  std::string Message;          // "message": the error text at stage "error" (omitted when empty)
};

void WriteJson(JsonWriter& w, const UpdateRelease& v);
void WriteJson(JsonWriter& w, const UpdateCheckResult& v);
void WriteJson(JsonWriter& w, const UpdateProgress& v);
std::string ToJson(const UpdateRelease& v);
std::string ToJson(const UpdateCheckResult& v);
std::string ToJson(const UpdateProgress& v);

// Reads a release object; unknown members are ignored, absent or null ones
// stay empty, a member of the wrong kind is an error naming it.
Result<UpdateRelease> UpdateReleaseFromJson(const Json& j);

}  // namespace corvane::services
