/*
 * Writes message data as JSON for the tools' answers. summarizeMessages builds the whole array in
 * one writer, and the helpers add a single value to the writer they are handed, wherever the
 * caller has made room for one.
 */
#include "mcp/summaries.h"

#include "models/json.h"
#include "services/highlights/smart_highlights.h"

namespace corvane::mcp::detail {

// With a local zone two hours ahead, 12:00 UTC reads as 14:00 with offset +02:00.
std::string toolDate(const Time& t) { return t.Local().FormatRFC3339(); }

// An absent list and an empty one look the same to the client.
void writeAddressList(JsonWriter& w, const std::optional<std::vector<models::EmailAddress>>& list) {
  w.BeginArray();
  if (list) {
    for (const auto& a : *list) models::WriteJson(w, a);
  }
  w.EndArray();
}

void writeHighlights(JsonWriter& w, const std::vector<models::SmartHighlight>& highlights) {
  if (highlights.empty()) {
    w.Null();
    return;
  }
  w.BeginArray();
  for (const auto& h : highlights) models::WriteJson(w, h);
  w.EndArray();
}

std::string summarizeMessages(const std::vector<models::MailMessage>& messages) {
  JsonWriter w;
  w.BeginArray();
  for (const auto& m : messages) {
    w.BeginObject()
        .Member("account_id", m.AccountID)
        .Member("date", toolDate(m.Date))
        .Member("folder_role", m.FolderRole);
    w.Key("from");
    models::WriteJson(w, m.From);
    w.Member("has_attachments", m.HasAttachments).Key("highlights");
    // The key is already written, so writeHighlights has to supply a value even when nothing was
    // found.
    writeHighlights(w, services::ExtractSmartHighlights(m.Subject, m.Snippet));
    w.Member("id", m.ID)
        .Member("is_read", m.IsRead)
        .Member("is_starred", m.IsStarred)
        .Member("label", m.Label)
        .Member("note", m.Note)
        .Member("snippet", m.Snippet)
        .Member("subject", m.Subject)
        .EndObject();
  }
  w.EndArray();
  return w.Take();
}

}  // namespace corvane::mcp::detail
