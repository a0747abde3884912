// Address lists of received headers (RFC 5322 §3.4), UTF-8 allowed in names.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "models/records.h"

namespace corvane::protocols::mime {

// Reads From/To/Cc values: encoded words are decoded first, then the value is
// parsed as an RFC 5322 address list (display names decoded once more). When
// the parser refuses the value, it is split at every comma and each item is
// read on its own ("Name <addr>" or a bare address with "@"; other items are
// skipped). A blank value gives an empty list.
std::vector<models::EmailAddress> ParseAddressList(std::string_view value);

// The RFC 5322 parser alone: nullopt when the text is not an address list.
// Groups contribute their members; an empty group adds nothing.
std::optional<std::vector<models::EmailAddress>> ParseRFC5322AddressList(std::string_view text);

}  // namespace corvane::protocols::mime
