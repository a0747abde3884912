/*
 * Supplies the feed address, allowed hosts and CA file for update requests. The build's settings
 * are turned into endpoints once, on first use, and kept; callers get a copy of them, or of a test
 * override where the hooks are compiled in. Hosts from both sources go through AddHost, and the
 * override is touched only under its mutex.
 */
#include "services/updater/update_endpoints.h"

#include <mutex>
#include <optional>

#include "common/strings.h"
#include "common/utf8.h"
#include "services/updater/build_settings.h"

namespace corvane::services {

namespace {

// Adding " Cdn.Example " and then "cdn.example" leaves one entry. The lower-case form matters
// because ValidateUpdateURL compares host names exactly.
void AddHost(std::vector<std::string>& hosts, std::string_view host) {
  std::string h = ToLowerASCII(TrimASCII(host));
  if (h.empty()) return;
  for (const auto& have : hosts) {
    if (have == h) return;
  }
  hosts.push_back(std::move(h));
}

#ifdef CORVANE_UPDATE_TEST_HOOKS
std::mutex& OverrideMutex() {
  static std::mutex mu;
  return mu;
}
std::optional<UpdateEndpoints>& Override() {
  static std::optional<UpdateEndpoints> endpoints;
  return endpoints;
}
#endif

}  // namespace

const UpdateEndpoints& BuildUpdateEndpoints() {
  static const UpdateEndpoints endpoints = [] {
    UpdateEndpoints e;
    std::string host = ToLowerASCII(TrimASCII(build::kUpdateHost));
    e.feed_url = "https://" + host + "/appcast.json";
    AddHost(e.allowed_hosts, host);
    for (const auto& h : Split(build::kUpdateDownloadHosts, ";")) AddHost(e.allowed_hosts, h);
    e.ca_file = build::kUpdateCAFile;
    return e;
  }();
  return endpoints;
}

// Returned by value, so the result stays valid after the lock is released and the override is
// cleared.
UpdateEndpoints CurrentUpdateEndpoints() {
#ifdef CORVANE_UPDATE_TEST_HOOKS
  std::lock_guard lock(OverrideMutex());
  if (Override()) return *Override();
#endif
  return BuildUpdateEndpoints();
}

#ifdef CORVANE_UPDATE_TEST_HOOKS
ScopedUpdateEndpointsForTesting::ScopedUpdateEndpointsForTesting(UpdateEndpoints endpoints) {
  std::vector<std::string> hosts;
  for (const auto& h : endpoints.allowed_hosts) AddHost(hosts, h);
  endpoints.allowed_hosts = std::move(hosts);
  std::lock_guard lock(OverrideMutex());
  Override() = std::move(endpoints);
}

// Clears the override without bringing back an earlier one, so these objects must not be nested.
ScopedUpdateEndpointsForTesting::~ScopedUpdateEndpointsForTesting() {
  std::lock_guard lock(OverrideMutex());
  Override().reset();
}
#endif

}  // namespace corvane::services
