#include "services/updater/update_check.h"

#include <chrono>
#include <string>

#include "common/version.h"
#include "protocols/http/http_client.h"
#include "services/updater/platform_names.h"
#include "services/updater/release_feed.h"
#include "services/updater/update_endpoints.h"
#include "services/updater/update_version.h"

namespace corvane::services {

namespace {

namespace http = corvane::protocols::http;

constexpr std::chrono::seconds kFeedTimeLimit{12};
constexpr size_t kMaxFeedBytes = 512 * 1024;
constexpr int kMaxFeedRedirects = 10;

// Stop signals of the feed request's own hooks, never seen by callers.
const Error& ErrFeedCut() {
  static const Error e("feed cut at its size limit");
  return e;
}
const Error& ErrFeedStatus() {
  static const Error e("feed answered with an error status");
  return e;
}

std::string UpToDateMessage() {
  return "当前已是最新版本（v" + std::string(kVersion) + " Build " + std::to_string(kBuildNumber) + "）";
}

}  // namespace

Result<UpdateCheckResult> CheckForUpdates(const Context& ctx) {
  UpdateCheckResult result;
  result.CurrentVersion = kVersion;
  result.CurrentBuild = kBuildNumber;

  UpdateEndpoints endpoints = CurrentUpdateEndpoints();
  http::Request req;
  req.url = endpoints.feed_url;
  req.headers = {{"Cache-Control", "no-cache"}};
  req.time_limit = kFeedTimeLimit;
  req.max_redirects = kMaxFeedRedirects;
  req.ca_file = endpoints.ca_file;
  // The feed may move to any host; the HTTP client still allows only https.
  req.on_redirect = [](const std::string&, const std::string&, long) { return Ok(); };
  // Only the cut below bounds what is read; the client's own cap stays out of
  // its way.
  req.max_response_bytes = size_t{1} << 40;

  long status = 0;
  std::string body;
  req.on_response = [&](long st, const std::vector<http::Header>&, int64_t) -> Status {
    status = st;
    if (st < 200 || st > 299) return Fail(ErrFeedStatus());
    return Ok();
  };
  req.on_body = [&](std::string_view chunk) -> Status {
    size_t room = kMaxFeedBytes - body.size();
    body.append(chunk.substr(0, room));
    if (chunk.size() > room) return Fail(ErrFeedCut());
    return Ok();
  };

  Result<http::Response> resp = http::Do(ctx, req);
  if (!resp) {
    const Error& err = resp.error();
    if (err.Is(ErrFeedStatus())) return Fail("更新服务器返回状态 " + std::to_string(status));
    if (!err.Is(ErrFeedCut())) {
      // Once the answer has begun, a failure is one of reading its body.
      if (status != 0) return std::unexpected(err);
      return std::unexpected(Error::Wrap(err, "检查更新失败"));
    }
  }

  Result<std::optional<UpdateRelease>> release = ParseReleaseFeed(body, kFeedPlatformMember);
  if (!release) return std::unexpected(Error::Wrap(release.error(), "解析更新清单失败"));
  if (!*release) {
    result.Message = UpToDateMessage();
    return result;
  }
  const UpdateRelease& r = **release;
  if (IsNewerVersion(r.Version, r.Build, kVersion, kBuildNumber)) {
    result.HasUpdate = true;
    result.Release = r;
    result.Message = "发现新版本 Corvane v" + r.Version + " (Build " + std::to_string(r.Build) + ")";
  } else {
    result.Message = UpToDateMessage();
  }
  return result;
}

}  // namespace corvane::services
