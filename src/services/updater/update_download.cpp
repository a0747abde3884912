/*
 * Fetches an update package and puts it at its destination only when its SHA-256 matches the
 * expected one. DownloadFileWithSHA256 checks the address and hash, returns early if the
 * destination already matches, and otherwise passes three hooks to the HTTP client: one judges
 * redirects, one opens the part file after a good status, and one writes, hashes and counts each
 * chunk. The hooks share the function's local state by reference, and PartFile's destructor cleans
 * up on every early return. ProgressReader limits how often the caller hears about progress.
 */
#include "services/updater/update_download.h"

#include <openssl/evp.h>
#include <re2/re2.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "common/utf8.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/private_files.h"
#include "protocols/http/http_client.h"
#include "services/updater/update_endpoints.h"
#include "services/updater/update_url.h"

namespace corvane::services {

namespace {

namespace http = corvane::protocols::http;
namespace fs = corvane::os;

constexpr std::chrono::seconds kDownloadTimeLimit{180};
// Requests made before a redirect is refused: the first and four redirects.
constexpr int kMaxDownloadRequests = 5;
// Far above any package; only a runaway body meets it.
constexpr size_t kMaxPackageBytes = size_t{1} << 30;

// Marks a refused status, so that the code after http::Do can recognise it with Is and build the
// message with the status number.
const Error& ErrBadStatus() {
  static const Error e("package answered with an error status");
  return e;
}

struct DigestDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestDeleter>;

// Null when the context cannot be allocated or initialised; both callers test for that before
// hashing.
Digest NewSHA256() {
  Digest d(EVP_MD_CTX_new());
  if (d && EVP_DigestInit_ex(d.get(), EVP_sha256(), nullptr) != 1) d.reset();
  return d;
}

// Finalises the context, so it works once per digest; an empty string means failure. Each byte
// gives two digits, high half first: 0xAF becomes "af". The digits must be lower-case because the
// result is compared as text with what NormalizeSHA256 returns.
std::string HexDigest(EVP_MD_CTX* d) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(d, md, &len) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 0xF];
  }
  return out;
}

struct FileDigest {
  std::string hex;
  int64_t size = 0;
};

// Hashes in 64 KiB pieces, so memory use does not grow with the file. Any failure gives nullopt,
// which the download treats like a missing file and fetches the package.
std::optional<FileDigest> DigestFile(const std::string& path) {
  Result<fs::UniqueFd> fd = fs::OpenRegularNoFollow(path);
  if (!fd) return std::nullopt;
  Digest d = NewSHA256();
  if (!d) return std::nullopt;
  FileDigest out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd->get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    EVP_DigestUpdate(d.get(), buf, static_cast<size_t>(n));
    out.size += n;
  }
  out.hex = HexDigest(d.get());
  if (out.hex.empty()) return std::nullopt;
  return out;
}

// The ".part" file of one download: created when the answer turns out good,
// removed again unless the download completes.
struct PartFile {
  std::string path;
  fs::UniqueFd fd;
  Digest digest;
  // Set only after this download's own exclusive create has succeeded, so Discard never unlinks a
  // file this object did not make.
  bool created = false;

  ~PartFile() { Discard(); }
  void Discard() {
    if (!created) return;
    fd = fs::UniqueFd();
    ::unlink(path.c_str());
    created = false;
  }
};

}  // namespace

ProgressReader::ProgressReader(int64_t total, ByteProgress on_progress, Clock clock)
    : total_(total), on_progress_(std::move(on_progress)), clock_(std::move(clock)) {}

void ProgressReader::Add(size_t bytes) {
  if (bytes == 0) return;
  downloaded_ += static_cast<int64_t>(bytes);
  if (!on_progress_) return;
  // Rounds down: of 20000 bytes, 199 are still 0 percent and 200 are 1. With an unknown total the
  // value stays 0, so after the first report only the time interval can trigger another.
  int pct = total_ > 0 ? static_cast<int>(downloaded_ * 100 / total_) : 0;
  auto now = clock_();
  bool due = !last_emit_ || now - *last_emit_ >= kMinInterval;
  if (due || pct != last_pct_ || (total_ > 0 && downloaded_ >= total_)) Report(now, pct);
}

void ProgressReader::End() {
  // last_reported_ starts at -1, so even a body without bytes gets one report, with a count of 0.
  if (!on_progress_ || last_reported_ == downloaded_) return;
  Report(clock_(), total_ > 0 ? static_cast<int>(downloaded_ * 100 / total_) : 0);
}

void ProgressReader::Report(std::chrono::steady_clock::time_point now, int pct) {
  on_progress_(downloaded_, total_);
  last_emit_ = now;
  last_pct_ = pct;
  last_reported_ = downloaded_;
}

std::string FileSHA256(const std::string& path) {
  std::optional<FileDigest> d = DigestFile(path);
  return d ? d->hex : std::string();
}

Result<std::string> NormalizeSHA256(std::string_view sha256) {
  static const RE2 kSHA256("^[0-9a-f]{64}$");
  std::string hash = ToLowerASCII(TrimSpace(sha256));
  if (!RE2::FullMatch(hash, kSHA256)) return Fail("更新包缺少有效的 SHA-256 校验值，已拒绝下载");
  return hash;
}

Status DownloadFileWithSHA256(const Context& ctx, const std::string& url, const std::string& destination,
                              std::string_view sha256, const ByteProgress& on_progress) {
  // A local copy, so the first address and every redirect are checked against the same host list
  // for the whole transfer.
  UpdateEndpoints endpoints = CurrentUpdateEndpoints();
  if (Status st = ValidateUpdateURL(url, endpoints.allowed_hosts); !st) return st;
  Result<std::string> expected = NormalizeSHA256(sha256);
  if (!expected) return std::unexpected(expected.error());

  if (std::optional<FileDigest> have = DigestFile(destination); have && have->hex == *expected) {
    if (on_progress) on_progress(have->size, have->size);
    return Ok();
  }
  if (Status st = fs::EnsurePrivateDir(fs::DirName(destination)); !st) return st;

  http::Request req;
  req.url = url;
  req.time_limit = kDownloadTimeLimit;
  req.ca_file = endpoints.ca_file;
  req.max_response_bytes = kMaxPackageBytes;
  // The hook refuses the fifth redirect itself, so the client's own count
  // must not stop it first.
  req.max_redirects = kMaxDownloadRequests;
  // Counts the first request too. The fourth redirect finds 4, passes and raises it to 5; the
  // fifth finds 5 and is refused.
  int requests = 1;
  req.on_redirect = [&](const std::string&, const std::string& to, long) -> Status {
    if (requests >= kMaxDownloadRequests) return Fail("更新下载重定向次数过多");
    if (Status st = ValidateUpdateURL(to, endpoints.allowed_hosts); !st) return st;
    ++requests;
    return Ok();
  };

  long status = 0;
  PartFile part;
  part.path = destination + ".part";
  std::optional<ProgressReader> progress;
  std::optional<Error> write_error;  // a failure of the file, not of the transfer
  // The file is created only after a 2xx status, so the body of an error answer is never written
  // to disk.
  req.on_response = [&](long st, const std::vector<http::Header>&, int64_t total) -> Status {
    status = st;
    if (st < 200 || st > 299) return Fail(ErrBadStatus());
    Result<fs::UniqueFd> fd = fs::CreateFileExclusive(part.path, 0600);
    if (!fd) {
      // Kept apart from the client's result, so that the file's own error can be returned
      // unchanged after the request.
      write_error = fd.error();
      return std::unexpected(fd.error());
    }
    part.fd = std::move(*fd);
    part.created = true;
    part.digest = NewSHA256();
    if (!part.digest) {
      write_error = Error("sha256: out of memory");
      return std::unexpected(*write_error);
    }
    if (on_progress) on_progress(0, total);
    // Built here because the announced total is known only now. The body hook dereferences it, so
    // this hook has to succeed first.
    progress.emplace(total, on_progress);
    return Ok();
  };
  req.on_body = [&](std::string_view chunk) -> Status {
    if (Status st = fs::WriteAll(part.fd.get(), chunk, part.path); !st) {
      write_error = st.error();
      return st;
    }
    EVP_DigestUpdate(part.digest.get(), chunk.data(), chunk.size());
    progress->Add(chunk.size());
    return Ok();
  };

  Result<http::Response> resp = http::Do(ctx, req);
  if (!resp) {
    part.Discard();
    const Error& err = resp.error();
    // This test comes before the one on status: a refused answer has set status too and would
    // otherwise be returned as a body failure.
    if (err.Is(ErrBadStatus())) return Fail("下载更新包失败，HTTP " + std::to_string(status));
    if (write_error) return std::unexpected(*write_error);
    // Once the answer has begun, a failure is one of copying its body.
    if (status != 0) return std::unexpected(err);
    return std::unexpected(Error::Wrap(err, "下载更新包失败"));
  }
  // Without a created part, progress and the digest are still empty, and the lines below
  // dereference them.
  if (!part.created) return Fail("下载更新包失败: no answer");
  progress->End();
  // Some file systems report a failed write only at close, so the result is checked before the
  // file can be renamed into place.
  if (Status st = part.fd.Close(part.path); !st) return st;

  if (HexDigest(part.digest.get()) != *expected) return Fail("安装包 SHA-256 校验未通过，已终止更新");
  // rename replaces an existing destination in one step, so a failure here
  // leaves the old file in place.
  if (::rename(part.path.c_str(), destination.c_str()) != 0) {
    return std::unexpected(fs::FileError("rename " + part.path, destination, errno));
  }
  // The part file now bears the destination's name; clearing the flag keeps the destructor from
  // unlinking the old path.
  part.created = false;
  return Ok();
}

}  // namespace corvane::services
