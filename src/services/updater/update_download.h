// Downloading an update package: HTTPS from an allowed host only, the body
// written to "<destination>.part" and hashed while it arrives, the file put in
// place only when its SHA-256 is the one the feed named.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/context.h"
#include "common/error.h"

namespace corvane::services {

// Bytes so far and the announced total (-1 when the server announced none).
using ByteProgress = std::function<void(int64_t downloaded, int64_t total)>;

// Counts the body's bytes and decides when to report them: after a chunk
// when 80 ms have passed since the last report, when the whole percent
// changed, or when the announced total is reached; End() reports the final
// count once if no report carried it yet. An empty chunk reports nothing.
class ProgressReader {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kMinInterval{80};

  ProgressReader(int64_t total, ByteProgress on_progress, Clock clock = std::chrono::steady_clock::now);
  void Add(size_t bytes);
  void End();
  int64_t downloaded() const { return downloaded_; }

 private:
  void Report(std::chrono::steady_clock::time_point now, int pct);

  int64_t total_;
  int64_t downloaded_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_emit_;
  int last_pct_ = -1;
  int64_t last_reported_ = -1;
  ByteProgress on_progress_;
  Clock clock_;
};

// Lower-case hex SHA-256 of the file's bytes; "" when it cannot be read (a
// symbolic link is not followed).
std::string FileSHA256(const std::string& path);

// The trimmed, lower-cased hash when it is 64 hex digits; else
// "更新包缺少有效的 SHA-256 校验值，已拒绝下载".
Result<std::string> NormalizeSHA256(std::string_view sha256);

// Downloads url to destination, in order:
// - the URL passes ValidateUpdateURL and the hash NormalizeSHA256 (both before
//   any request);
// - a destination whose SHA-256 already matches is kept: on_progress gets
//   (size, size) and nothing is fetched;
// - the destination's folder is made private (os/private_files.h);
// - GET under ctx with a limit of 180 s, each redirect checked by
//   ValidateUpdateURL and at most four followed ("更新下载重定向次数过多" on the
//   fifth); a failed request is "下载更新包失败: %w", a status outside 200-299
//   "下载更新包失败，HTTP %d";
// - "<destination>.part" is created afresh (mode 0600), on_progress gets (0,
//   total) and then ProgressReader's reports, while the body is written and
//   hashed;
// - a digest that differs is "安装包 SHA-256 校验未通过，已终止更新"; a
//   matching one renames the ".part" file over the destination.
// No failure leaves a ".part" file behind or touches an existing destination.
Status DownloadFileWithSHA256(const Context& ctx, const std::string& url, const std::string& destination,
                              std::string_view sha256, const ByteProgress& on_progress);

}  // namespace corvane::services
