// The quoted message below a reply or forward, and the HTML document that is
// finally sent. Pure text functions.
//
// Class names are part of the sent mail: "corvane-reply-body" marks the
// user's new text, "corvane-quote-container" / "corvane-forward-container"
// the quote and "corvane-quoted-body" the quoted message's own body.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "models/records.h"

namespace corvane::protocols::quote {

inline constexpr std::string_view kModeReply = "reply";
inline constexpr std::string_view kModeForward = "forward";

// "&", "<", ">", "'" and the double quote as character references.
std::string EscapeHTML(std::string_view s);

namespace detail {

// The address alone when the name is blank, else "name <address>" with the
// name trimmed.
std::string formatAddrText(std::string_view name, std::string_view address);
// formatAddrText of each, joined with "; ".
std::string formatAddrListText(const std::vector<models::EmailAddress>& list);

}  // namespace detail

// The grey header box and the quoted body in a reply or forward container.
// Any mode other than "forward" quotes as a reply. date is shown as given.
std::string BuildQuotedBlockHTML(std::string_view mode, std::string_view date,
                                 const models::MailMessage& message);
// The plain-text quote: a forward header, or "> " before every line of a reply.
std::string BuildQuotedPlainText(std::string_view mode, std::string_view date,
                                 const models::MailMessage& message);

// The complete HTML document of an outgoing message: the composer's HTML (or
// its escaped text) in the reply-body div, then the quote block.
std::string ComposeFullHTML(std::string_view html_content, std::string_view text_content,
                            std::string_view quote_block);

// The part of an HTML document that can sit inside another one: the body
// content, wrapped in a div carrying the body's bgcolor and style, with the
// document's style blocks that the content does not already hold in front.
std::string ExtractEmbeddableHTML(std::string_view document);

}  // namespace corvane::protocols::quote
