// Message-IDs of outgoing mail: making them, and finding them again in the
// bytes that were sent.
#pragma once

#include <string>
#include <string_view>

namespace corvane::protocols::outgoing {

// The domain part of generated Message-IDs, fixed when the program is built.
#ifdef CORVANE_MESSAGE_ID_DOMAIN
inline constexpr std::string_view kMessageIDDomain = CORVANE_MESSAGE_ID_DOMAIN;
#else
inline constexpr std::string_view kMessageIDDomain = "mail.corvane.app";
#endif

// "<" 16 random hex digits "." nanoseconds since 1970 "@" domain ">".
std::string NewMessageID();

// The value of the first Message-ID header line of the message's header
// block (any letter case), trimmed; empty when there is none. Folded
// continuation lines are not joined, and nothing after the first empty line
// is looked at.
std::string ExtractMessageIDHeader(std::string_view message);

}  // namespace corvane::protocols::outgoing
