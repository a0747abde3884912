// Where the updater talks to: the release feed's address, the hosts update
// packages may come from, and the certificate authorities those HTTPS
// requests trust. All three are settings of the build.
#pragma once

#include <string>
#include <vector>

namespace corvane::services {

struct UpdateEndpoints {
  std::string feed_url;                    // "https://<update host>/appcast.json"
  std::vector<std::string> allowed_hosts;  // lower-case host names, without ports
  std::string ca_file;                     // PEM bundle; empty: the system's store
};

// The endpoints this build was configured with: the feed on the update host,
// and the update host plus the download hosts as the allowed hosts.
const UpdateEndpoints& BuildUpdateEndpoints();

// The endpoints every update operation uses: the build's, unless a test has
// replaced them (only possible in a build with CORVANE_UPDATE_TEST_HOOKS).
UpdateEndpoints CurrentUpdateEndpoints();

#ifdef CORVANE_UPDATE_TEST_HOOKS
// Test only: replaces the endpoints for the object's lifetime, so a test can
// serve the feed and the packages from a loopback peer with its own CA.
class ScopedUpdateEndpointsForTesting {
 public:
  explicit ScopedUpdateEndpointsForTesting(UpdateEndpoints endpoints);
  ~ScopedUpdateEndpointsForTesting();
  ScopedUpdateEndpointsForTesting(const ScopedUpdateEndpointsForTesting&) = delete;
  ScopedUpdateEndpointsForTesting& operator=(const ScopedUpdateEndpointsForTesting&) = delete;
};
#endif

}  // namespace corvane::services
