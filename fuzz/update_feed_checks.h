// Properties of what the updater reads from the update host, whatever it
// sends: the release feed, the version comparison and checks applied to a
// release, the download address check, and the unpacking of a package.
// Shared by the fuzz target and the test that replays its corpus.
//
// The input is read both as a feed document and as a package (zip) file.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "require.h"
#include "scratch_dir.h"
#include "services/updater/portable_archive.h"
#include "services/updater/release_feed.h"
#include "services/updater/update_url.h"
#include "services/updater/update_version.h"

namespace corvane::fuzz {

namespace update_checks {

namespace fs = std::filesystem;

inline const std::vector<std::string>& AllowedHosts() {
  static const std::vector<std::string> hosts = {"updates.example.org"};
  return hosts;
}

// An address that passed the check names the allowed host right after
// "https:" and the slashes (libcurl, whose parser both the check and the
// download use, takes one to three), with no user information before it.
inline void CheckAcceptedURL(std::string_view url) {
  std::string lower = ToLowerASCII(TrimSpace(url));
  Require(lower.starts_with("https:"));
  std::string_view rest = std::string_view(lower).substr(6);
  size_t slashes = 0;
  while (slashes < rest.size() && rest[slashes] == '/') ++slashes;
  Require(slashes >= 1 && slashes <= 3);
  rest.remove_prefix(slashes);
  constexpr std::string_view kHost = "updates.example.org";
  Require(rest.starts_with(kHost));
  Require(rest.size() == kHost.size() || std::string_view("/:?#").find(rest[kHost.size()]) != std::string::npos);
}

inline void CheckRelease(const services::UpdateRelease& r) {
  Require(!services::IsNewerVersion(r.Version, r.Build, r.Version, r.Build));
  Require(!(services::IsNewerVersion(r.Version, r.Build, "4.1.0", 47) &&
            services::IsNewerVersion("4.1.0", 47, r.Version, r.Build)));
  if (services::ValidateUpdateVersion(r.Version)) {
    // The version becomes part of file and folder names.
    for (char c : TrimSpace(r.Version)) Require((c >= '0' && c <= '9') || c == '.');
  }
  for (const std::string* url : {&r.DownloadURL, &r.PortableURL}) {
    if (services::ValidateUpdateURL(*url, AllowedHosts())) CheckAcceptedURL(*url);
  }
}

inline void CheckFeed(std::string_view data) {
  for (std::string_view member : {"windows", "linux-x64"}) {
    auto feed = services::ParseReleaseFeed(data, member);
    if (!feed) {
      Require(utf8::Valid(feed.error().Text()));
      continue;
    }
    if (*feed) CheckRelease(**feed);
  }
  // The input as an address too.
  if (services::ValidateUpdateURL(data, AllowedHosts())) CheckAcceptedURL(data);
}

inline const fs::path& Root() {
  static const fs::path root = [] {
    fs::create_directories(ScratchDir() / "update");
    return ScratchDir() / "update";
  }();
  return root;
}

// Unpacked into an empty folder: an error, or at most the two programs,
// within the caps, and nothing anywhere else.
inline void CheckPackage(std::string_view data) {
  std::error_code ec;
  fs::remove_all(Root() / "out", ec);
  fs::remove(Root() / "package.zip", ec);
  {
    std::ofstream f(Root() / "package.zip", std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    Require(f.good());
  }
  services::ExtractLimits limits;
  limits.max_entry_bytes = 1 << 20;
  limits.max_total_bytes = 3 << 19;
  Status st = services::ExtractPortableBinaries((Root() / "package.zip").string(), (Root() / "out").string(), limits);
  size_t in_root = 0;
  for (const auto& e : fs::directory_iterator(Root())) {
    (void)e;
    ++in_root;
  }
  Require(in_root <= 2);  // the package and the folder
  if (!fs::exists(Root() / "out")) return;
  uint64_t total = 0;
  bool main = false;
  for (const auto& e : fs::directory_iterator(Root() / "out")) {
    std::string name = e.path().filename().string();
    Require(name == "corvane" || name == "corvane-mcp");
    Require(e.is_regular_file() && !e.is_symlink());
    Require(e.file_size() <= limits.max_entry_bytes);
    total += e.file_size();
    main = main || name == "corvane";
  }
  Require(total <= limits.max_total_bytes);
  if (st) Require(main);
}

}  // namespace update_checks

inline void CheckUpdateInput(std::string_view data) {
  update_checks::CheckFeed(data);
  update_checks::CheckPackage(data);
}

}  // namespace corvane::fuzz
