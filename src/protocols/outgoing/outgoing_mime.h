// The RFC 5322 / MIME text of one message the composer sends.
//
// Shapes: multipart/alternative (text, and HTML when the HTML body holds more
// than white space); multipart/related around it when there are inline
// attachments with a Content-ID; multipart/mixed around either when there are
// file attachments. Every body is Base64, every line ends in CR LF, and the
// header block never carries a Bcc line.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "common/version.h"
#include "models/records.h"

namespace corvane::protocols::outgoing {

// The X-Mailer value, the same on every system the program runs on.
inline constexpr std::string_view kMailer = "Corvane/" CORVANE_VERSION " (Windows)";

namespace detail {

// Standard padded Base64 in lines of 76 characters, each followed by CR LF
// (the last one too); empty input gives empty output.
std::string wrapBase64(std::string_view data);

}  // namespace detail

// The RFC 5322 date of t in its own zone offset: "Thu, 17 Dec 2026 20:46:17 +0800".
std::string FormatRFC5322Date(const Time& t);

// The message bytes, or an error before anything is built when a value that
// goes into a header line holds CR, LF or NUL, an address is not a bare
// addr-spec after its display form is split off, or an attachment's Base64
// data does not decode.
Result<std::string> BuildOutgoingMIME(const models::MailAccount& account, const models::SendEmailRequest& req);

}  // namespace corvane::protocols::outgoing
