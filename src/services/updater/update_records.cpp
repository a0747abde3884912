/*
 * Turns the updater's records into JSON and reads a release back from it. Each WriteJson overload
 * writes one object into the caller's writer, so a check result can nest its release, and the
 * ToJson functions run the same overloads on a writer of their own. The release's member names
 * appear both in its writer and in UpdateReleaseFromJson, so a renamed member has to change in
 * both.
 */
#include "services/updater/update_records.h"

namespace corvane::services {

void WriteJson(JsonWriter& w, const UpdateRelease& v) {
  w.BeginObject()
      .Member("version", v.Version)
      .Member("build", v.Build)
      .Member("pubDate", v.PubDate)
      .Member("minOS", v.MinOS)
      .Member("downloadUrl", v.DownloadURL)
      .MemberOmitEmpty("portableUrl", v.PortableURL)
      .MemberOmitEmpty("sha256", v.SHA256)
      .MemberOmitEmpty("portableSha256", v.PortableSHA256)
      .MemberOmitEmpty("notes", v.Notes)
      .EndObject();
}

void WriteJson(JsonWriter& w, const UpdateCheckResult& v) {
  w.BeginObject()
      .Member("hasUpdate", v.HasUpdate)
      .Member("currentVersion", v.CurrentVersion)
      .Member("currentBuild", v.CurrentBuild);
  // Without a release the key is left out, not written as null. The nested call supplies the value
  // that belongs to the key.
  if (v.Release) {
    w.Key("release");
    WriteJson(w, *v.Release);
  }
  w.Member("message", v.Message).Member("readyToRestart", v.ReadyToRestart).EndObject();
}

void WriteJson(JsonWriter& w, const UpdateProgress& v) {
  w.BeginObject()
      .Member("version", v.Version)
      .Member("stage", v.Stage)
      .Member("percent", v.Percent)
      .Member("bytesDownloaded", v.BytesDownloaded)
      .Member("totalBytes", v.TotalBytes)
      .MemberOmitEmpty("message", v.Message)
      .EndObject();
}

// The type of v selects the WriteJson overload, so text and nested output cannot differ.
template <typename T>
static std::string ToJsonText(const T& v) {
  JsonWriter w;
  WriteJson(w, v);
  return w.Take();
}

std::string ToJson(const UpdateRelease& v) { return ToJsonText(v); }
std::string ToJson(const UpdateCheckResult& v) { return ToJsonText(v); }
std::string ToJson(const UpdateProgress& v) { return ToJsonText(v); }

Result<UpdateRelease> UpdateReleaseFromJson(const Json& j) {
  UpdateRelease v;
  JsonFieldReader r(j, "UpdateRelease");
  r.Str("version", v.Version);
  r.Int("build", v.Build);
  r.Str("pubDate", v.PubDate);
  r.Str("minOS", v.MinOS);
  r.Str("downloadUrl", v.DownloadURL);
  r.Str("portableUrl", v.PortableURL);
  r.Str("sha256", v.SHA256);
  r.Str("portableSha256", v.PortableSHA256);
  r.Str("notes", v.Notes);
  // The reads above are not checked one by one; Done gives the verdict on them all, so v is
  // returned only after it.
  if (Status st = r.Done(); !st) return std::unexpected(st.error());
  return v;
}

}  // namespace corvane::services
