// The update check: reads the release feed and compares this platform's
// release with the running version.
#pragma once

#include "common/context.h"
#include "common/error.h"
#include "services/updater/update_records.h"

namespace corvane::services {

// GETs the feed of CurrentUpdateEndpoints() ("Cache-Control: no-cache") under
// ctx and a 12-second limit of its own, following at most ten redirects to
// any https host, and reads at most 512 KiB of it (a longer feed is cut there
// and then fails to decode).
//
// The result carries the running version and build. Without a release for
// this platform, or with one that is not newer: HasUpdate false and
// "当前已是最新版本（v%s Build %d）" with the running version and build. With
// a newer one: HasUpdate true, the release, and
// "发现新版本 Corvane v%s (Build %d)" with the release's version and build.
//
// Errors: "检查更新失败: %w" when the request fails, "更新服务器返回状态 %d"
// for a status outside 200-299, "解析更新清单失败: %w" when the feed does not
// decode; a failure while reading the body is returned as it is.
Result<UpdateCheckResult> CheckForUpdates(const Context& ctx);

}  // namespace corvane::services
