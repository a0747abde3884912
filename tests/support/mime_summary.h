// A compact, line-per-fact text of a ParsedMessage, for golden files and for
// table rows that name only the lines they care about.
#pragma once

#include <string>
#include <string_view>

#include "protocols/mime/parsed_message.h"

namespace corvane::protocols::mime::testing {

inline std::string Addr(const models::EmailAddress& a) { return a.Name + " <" + a.Address + ">"; }

// Without a newline, find returns npos and the whole text is the line. A trailing carriage return
// is dropped, so "Hi\r\nBob" gives "Hi".
inline std::string FirstLine(std::string_view s) {
  size_t nl = s.find('\n');
  std::string_view line = s.substr(0, nl);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

// Header and body lines come in a fixed order and appear even when their value is empty, so golden
// files keep the same shape from message to message.
inline std::string Summarize(const ParsedMessage& m) {
  std::string out;
  auto line = [&](std::string_view key, std::string_view value) {
    out.append(key).append(": ").append(value).append("\n");
  };
  auto list = [](const std::vector<models::EmailAddress>& l) {
    std::string s;
    for (size_t i = 0; i < l.size(); ++i) s += (i ? ", " : "") + Addr(l[i]);
    return s;
  };
  line("subject", m.Subject);
  line("from", Addr(m.From));
  line("to", list(m.To));
  line("cc", list(m.Cc));
  line("date", m.Date.FormatRFC3339());
  line("message-id", m.MessageIDHeader);
  line("in-reply-to", m.InReplyTo);
  line("references", m.References);
  // The size covers the whole body in bytes, not characters: "Hi\r\nBob" gives 7 bytes, first line
  // "Hi".
  line("text", std::to_string(m.TextBody.size()) + " bytes, first line \"" + FirstLine(m.TextBody) + "\"");
  line("html", std::to_string(m.HTMLBody.size()) + " bytes, first line \"" + FirstLine(m.HTMLBody) + "\"");
  line("snippet", m.Snippet);
  // Attachments keep the message's order, and a message without any adds no line.
  for (const auto& a : m.Attachments) {
    line("attachment", a.ID + " | " + a.Filename + " | " + a.MIMEType + " | " + std::to_string(a.Size) +
                           " bytes | cid " + a.ContentID + " | " + (a.IsInline ? "inline" : "not inline"));
  }
  return out;
}

}  // namespace corvane::protocols::mime::testing
