/*
 * Maps request paths to page files and judges navigations by address, new-window flag and click.
 * It holds no state, and addresses that match no rule are refused.
 */
#include "platform/page_policy.h"

#include "common/utf8.h"

namespace corvane::platform {
namespace {

// prefix is lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return ToLowerASCII(s.substr(0, prefix.size())) == prefix;
}

}  // namespace

std::string PageFilePath(std::string_view request_path) {
  if (request_path.empty() || request_path == "/") return "/index.html";
  return std::string(request_path);
}

NavigationVerdict DecideNavigation(const NavigationRequest& request) {
  const std::string_view uri = request.uri;
  if (StartsWithNoCase(uri, kPageStartURI) || uri == "about:blank" || uri == "about:srcdoc") {
    return request.new_window ? NavigationVerdict::kRefuse : NavigationVerdict::kAllow;
  }
  const bool external = StartsWithNoCase(uri, "http://") || StartsWithNoCase(uri, "https://") ||
                        StartsWithNoCase(uri, "mailto:");
  // A script or redirect going to https without a click or new window falls through to refusal.
  if (external && (request.new_window || request.link_clicked)) return NavigationVerdict::kOpenExternally;
  return NavigationVerdict::kRefuse;
}

}  // namespace corvane::platform
