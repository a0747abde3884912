// The link with which a newsletter can be cancelled, found in a message's
// HTML or plain text.
//
// A pure text function: it never fails, keeps no state and may run from any
// number of tasks at once; its RE2 patterns are compiled once, on first use.
#pragma once

#include <string>
#include <string_view>

namespace corvane::services {

// The cleaned unsubscribe URL, or "": first an anchor whose visible text
// names unsubscribing (else the first anchor whose URL does), among the
// first 250 anchors of the HTML; then a plain-text line that names it and
// holds a web address. Only http and https URLs of at most 1024 bytes are
// taken.
std::string ExtractUnsubscribeURL(std::string_view html, std::string_view text);

}  // namespace corvane::services
