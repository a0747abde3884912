#include "services/updater/release_feed.h"

#include <string>
#include <vector>

namespace corvane::services {

Result<std::optional<UpdateRelease>> ParseReleaseFeed(std::string_view document, std::string_view member) {
  Result<Json> doc = ParseJson(document);
  if (!doc) return std::unexpected(doc.error());

  // The envelope's own members are not used, but their kinds are checked.
  std::string version, pub_date, download_url, sha256, notes;
  int build = 0;
  JsonFieldReader r(*doc, "appcastEnvelope");
  r.Str("version", version);
  r.Int("build", build);
  r.Str("pubDate", pub_date);
  r.Str("downloadUrl", download_url);
  r.Str("sha256", sha256);
  r.Str("notes", notes);

  // "windows" is part of every feed's form; this platform's member may be it
  // or one of its own.
  std::optional<UpdateRelease> mine;
  std::vector<std::string> members = {"windows"};
  if (member != "windows") members.emplace_back(member);
  for (const std::string& key : members) {
    const Json* v = r.Get(key.c_str());
    if (v == nullptr) continue;
    Result<UpdateRelease> rel = UpdateReleaseFromJson(*v);
    if (!rel) r.Fail(key.c_str(), rel.error());
    else if (key == member) mine = std::move(*rel);
  }
  if (Status st = r.Done(); !st) return std::unexpected(st.error());
  return mine;
}

}  // namespace corvane::services
