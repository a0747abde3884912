/*
 * Compares dotted versions number by number and checks the strict form a version must have before
 * staging. The comparison is lenient, counting unreadable parts as 0, while the check accepts only
 * three groups of digits.
 */
#include "services/updater/update_version.h"

#include <re2/re2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/strings.h"
#include "common/utf8.h"

namespace corvane::services {

namespace {

// Drops one leading "v", so " v1.10.2" gives "1", "10" and "2".
std::vector<std::string> VersionParts(std::string_view v) {
  v = TrimSpace(v);
  if (v.starts_with('v')) v.remove_prefix(1);
  return Split(v, ".");
}

// A part as a signed decimal integer: an optional sign and at least one
// digit, within 64 bits; anything else counts 0.
int64_t PartValue(std::string_view p) {
  bool negative = false;
  if (!p.empty() && (p[0] == '+' || p[0] == '-')) {
    negative = p[0] == '-';
    p.remove_prefix(1);
  }
  if (p.empty()) return 0;
  uint64_t n = 0;
  const uint64_t limit = negative ? uint64_t{INT64_MAX} + 1 : uint64_t{INT64_MAX};
  for (char c : p) {
    if (c < '0' || c > '9') return 0;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying, as unsigned arithmetic would wrap silently. With
    // limit 9223372036854775807, n 922337203685477580 and digit 8, the bound is
    // 922337203685477579, so the part counts 0.
    if (n > (limit - d) / 10) return 0;
    n = n * 10 + d;
  }
  // INT64_MIN has no positive counterpart to negate, so it is returned directly.
  if (negative) return n == uint64_t{INT64_MAX} + 1 ? INT64_MIN : -static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}

}  // namespace

bool IsNewerVersion(std::string_view version, int build, std::string_view current_version, int current_build) {
  std::vector<std::string> a = VersionParts(version);
  std::vector<std::string> b = VersionParts(current_version);
  size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // "1.2" equals "1.2.0", leaving the build to decide; "1.10.0" beats "1.9.9" because 10 > 9.
    int64_t x = i < a.size() ? PartValue(a[i]) : 0;
    int64_t y = i < b.size() ? PartValue(b[i]) : 0;
    if (x != y) return x > y;
  }
  return build > current_build;
}

Status ValidateUpdateVersion(std::string_view version) {
  static const RE2 kVersion(R"(^\d+\.\d+\.\d+$)");
  std::string_view trimmed = TrimSpace(version);
  if (!RE2::FullMatch(re2::StringPiece(trimmed.data(), trimmed.size()), kVersion)) {
    return Fail("无效的更新版本号格式: " + QuoteText(version));
  }
  return Ok();
}

}  // namespace corvane::services
