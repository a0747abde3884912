/*
 * Sorts sign-in failures by substring for connectIMAPInternal: the broad list permits a forced
 * token refresh, the single phrase permits further attempts after it.
 */
#include "services/sync/auth_errors.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "common/utf8.h"

namespace corvane::services {
namespace {

constexpr std::string_view kNotConnected = "user is authenticated but not connected";

// Words of refusals that a refreshed token may cure.
constexpr std::array<std::string_view, 5> kRetryableWords = {
    kNotConnected, "xoauth2", "authenticate", "not connected", "535",
};

bool ContainsAnyOf(const Error& err, const auto& words) {
  // Only the error text is lowered, so the listed words must be lower case to match.
  std::string text = ToLowerASCII(err.Text());
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

}  // namespace

bool IsRetryableXOAuth2Error(const Error& err) { return ContainsAnyOf(err, kRetryableWords); }

// The failure test comes first because error() is meaningful only on a failed status.
bool IsRetryableXOAuth2Error(const Status& st) { return !st && IsRetryableXOAuth2Error(st.error()); }

// Narrower than the test above: a bare "535" earns the refresh but ends the later retries.
bool detail::isOutlookNotConnectedError(const Error& err) {
  return ContainsAnyOf(err, std::array<std::string_view, 1>{kNotConnected});
}

}  // namespace corvane::services
