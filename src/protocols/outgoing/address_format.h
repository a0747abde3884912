// Addresses in outgoing header lines and in the SMTP envelope.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "models/records.h"

namespace corvane::protocols::outgoing {

namespace detail {

// The header form of one address: the bare address when the display name is
// blank; otherwise the name (encoded words, a quoted string when it is not a
// plain run of atoms, or as it is) and the address in angle brackets.
std::string formatMIMEAddr(std::string_view display_name, std::string_view address);

// The addresses in order, joined by ", ". Entries whose address is blank are
// left out: they name no mailbox.
std::string formatMIMEAddrList(const std::vector<models::EmailAddress>& list);

}  // namespace detail

// One address as it goes on the wire: the bare addr-spec, with the display
// name it may have carried. Callers (and through the MCP server, assistants)
// hand in forms such as "Bob <bob@example.com>"; the envelope needs
// "bob@example.com" alone.
struct BareAddress {
  std::string address;  // the addr-spec, trimmed; empty when the input was blank
  std::string name;     // a display name found in the input, else empty
};

// Splits off a display form and checks the addr-spec: CR, LF, NUL, other
// control characters, blanks and angle brackets are refused, because the
// address becomes part of "RCPT TO:<...>" and of header lines. field names
// the address in the error text.
Result<BareAddress> ParseBareAddress(std::string_view input, std::string_view field);

// The error text for a header or command value that holds CR, LF or NUL.
std::string LineBreakError(std::string_view field);

}  // namespace corvane::protocols::outgoing
