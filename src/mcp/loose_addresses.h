// The recipient lists an assistant types: addresses separated by commas or
// semicolons, full-width ones included.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "models/records.h"

namespace corvane::mcp::detail {

// Splits at ",", ";", "，" and "；"; every trimmed part holding "@" becomes
// one address, in order; parts without "@" are dropped. A part written as
// `Name <address>` (the name optionally quoted) keeps the name for the header
// and only the bare address, so the SMTP envelope carries `RCPT TO:<address>`.
// nullopt when no part is an address.
std::optional<std::vector<models::EmailAddress>> parseLooseAddresses(std::string_view text);

}  // namespace corvane::mcp::detail
