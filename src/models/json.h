// JSON form of the records: the exact member names and omit-when-empty rules
// that the page, the database's JSON columns and the MCP server rely on.
//
// Writers emit members in the records' declared order through JsonWriter.
// Readers ignore unknown members, leave absent or null members at their zero
// value, and return an error naming the member when one has the wrong kind.
#pragma once

#include "common/json.h"
#include "models/page_records.h"
#include "models/records.h"

namespace corvane::models {

#define CORVANE_RECORD_JSON(T)                 \
  void WriteJson(JsonWriter& w, const T& v);   \
  std::string ToJson(const T& v);              \
  Result<T> T##FromJson(const Json& j);

CORVANE_RECORD_JSON(EmailAddress)
CORVANE_RECORD_JSON(MailAccount)
CORVANE_RECORD_JSON(MailFolder)
CORVANE_RECORD_JSON(MailAttachment)
CORVANE_RECORD_JSON(SmartHighlight)
CORVANE_RECORD_JSON(MailMessage)
CORVANE_RECORD_JSON(OutgoingAttachment)
CORVANE_RECORD_JSON(SendEmailRequest)
CORVANE_RECORD_JSON(MailRule)
CORVANE_RECORD_JSON(MailTemplate)
CORVANE_RECORD_JSON(AppPreferences)
CORVANE_RECORD_JSON(ProviderPreset)
CORVANE_RECORD_JSON(DetectedProvider)
CORVANE_RECORD_JSON(OAuthTokenBundle)
CORVANE_RECORD_JSON(ContactSummary)
CORVANE_RECORD_JSON(AttachmentCatalogItem)
CORVANE_RECORD_JSON(StorageStatus)
CORVANE_RECORD_JSON(MCPInfo)
CORVANE_RECORD_JSON(SaveAccountRequest)
CORVANE_RECORD_JSON(MessageListRequest)
CORVANE_RECORD_JSON(MessageDetailResult)
CORVANE_RECORD_JSON(CorrespondenceResult)
CORVANE_RECORD_JSON(QuotedBuildResult)
CORVANE_RECORD_JSON(AttachmentPreviewResult)
CORVANE_RECORD_JSON(UpdateRelease)
CORVANE_RECORD_JSON(UpdateCheckResult)
CORVANE_RECORD_JSON(UpdateProgress)
CORVANE_RECORD_JSON(BootstrapPayload)

#undef CORVANE_RECORD_JSON

// The JSON shape of one record's members, from the same member lists the
// reader and writer walk: for generating the page's types.
struct JsonFieldShape {
  enum class Kind { kString, kBool, kNumber, kTime, kRecord, kStringList, kRecordList };
  std::string key;
  Kind kind = Kind::kString;
  std::string record;      // the record's name, for kRecord and kRecordList
  bool omitted = false;    // left out when empty or absent
  bool nullable = false;   // written as null when never filled
};
struct JsonRecordShape {
  std::string name;
  std::vector<JsonFieldShape> fields;  // in written order
};
// Every record with a JSON form, a record after those it holds.
const std::vector<JsonRecordShape>& RecordShapes();

// A list of records as a JSON array.
template <typename T>
std::string ToJsonList(const std::vector<T>& list) {
  JsonWriter w;
  w.BeginArray();
  for (const auto& v : list) WriteJson(w, v);
  w.EndArray();
  return w.Take();
}

// Parses text and reads one record from it.
template <typename T, typename F>
Result<T> ParseRecord(std::string_view text, F&& from_json) {
  auto doc = ParseJson(text);
  if (!doc) return std::unexpected(doc.error());
  return from_json(*doc);
}

}  // namespace corvane::models
