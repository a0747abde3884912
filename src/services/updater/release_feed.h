// The release feed: one JSON document on the update host ("/appcast.json")
// that announces the newest release of each platform.
//
//   {"version": "4.2.0", "build": 51, "pubDate": "...", "downloadUrl": "...",
//    "sha256": "...", "notes": "...",
//    "windows": {UpdateRelease}, "linux-x64": {UpdateRelease}}
//
// Only this platform's member is used; a document without it announces no
// update. Unknown members are ignored; a known member of the wrong JSON kind
// (a "build" that is not an integer, a release that is not an object) makes
// the whole document invalid.
#pragma once

#include <optional>
#include <string_view>

#include "common/error.h"
#include "services/updater/update_records.h"

namespace corvane::services {

// The release under member, nullopt when the document has none (or null).
Result<std::optional<UpdateRelease>> ParseReleaseFeed(std::string_view document, std::string_view member);

}  // namespace corvane::services
