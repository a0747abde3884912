// The pieces of message data that several tools answer with: the message
// summary of the list tools, dates, addresses and smart highlights.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "models/records.h"

namespace corvane::mcp::detail {

// A message date as the tools show it: RFC 3339 without fractions in the
// computer's local zone ("Z" when its offset is zero).
std::string toolDate(const Time& t);

// A list of addresses as the tools show them: [] when there is none.
void writeAddressList(JsonWriter& w, const std::optional<std::vector<models::EmailAddress>>& list);

// Smart highlights as the tools show them: the list, or null when it is empty.
void writeHighlights(JsonWriter& w, const std::vector<models::SmartHighlight>& highlights);

// One summary object per message, in order; [] for none. Highlights come
// from the subject and the snippet.
std::string summarizeMessages(const std::vector<models::MailMessage>& messages);

}  // namespace corvane::mcp::detail
