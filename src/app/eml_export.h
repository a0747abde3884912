// A stored message written back as an RFC 5322 / MIME file (".eml") that
// other mail programs open: the header lines the reader shows, the text and
// HTML bodies, and the attachments, all in Base64.
//
// The file's form, line by line (every line ends in CR LF):
//   From, To, Cc (no Bcc), Subject, Date, Message-ID, "MIME-Version: 1.0";
//   without attachments the body block follows: "text/plain; charset=utf-8"
//   alone, or a multipart/alternative of text and HTML when there is HTML;
//   with attachments a multipart/mixed whose first part is that block and
//   whose further parts are the attachments, inline ones as "inline".
// Header values never carry a CR or LF of their own: the values come from
// received mail, and a line break there would forge header lines or parts.
// Texts beyond printable ASCII become RFC 2047 encoded words in Q encoding
// ("=?utf-8?q?...?="); long header lines are folded at blanks.
//
// Pure functions over the message; the boundaries are handed in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "models/records.h"

namespace corvane::app {

// text unchanged when it is printable ASCII (tabs allowed); otherwise RFC
// 2047 encoded words in Q encoding with the charset "utf-8", each at most 75
// characters and never splitting a UTF-8 sequence, separated by blanks. Only
// letters, digits and "!*+-/" stand for themselves inside a word (blanks are
// "_"), so the words are also valid in a display name (RFC 2047 section 5).
// Invalid UTF-8 becomes U+FFFD first.
std::string EncodeQWords(std::string_view text);

// One header address: "<address>" when the name is blank after trimming;
// otherwise the name and "<address>". A plain name (printable ASCII without
// RFC 5322 specials) is written as it is, a name beyond printable ASCII as
// encoded words, and a name holding specials ("Doe, John") as a quoted
// string (a "." alone does not make it one). CR, LF and NUL are removed
// from both parts first.
std::string formatRFC2822Addr(std::string_view name, std::string_view address);

// The addresses whose address is not blank, formatted and joined by ", ";
// empty when none is left (the header is then left out).
std::string formatRFC2822AddrList(const std::vector<models::EmailAddress>& list);

// Standard padded Base64 in lines of 76 characters, each followed by CR LF;
// no bytes give an empty text.
std::string wrapBase64(std::string_view bytes);

struct EMLBoundaries {
  std::string mixed;        // "corvane_mixed_" and 12 characters of a new UUID
  std::string alternative;  // "corvane_alt_" and 12 characters of another
};
EMLBoundaries NewEMLBoundaries();

// The whole file for message (From, To, Cc, Subject, Date, MessageIDHeader,
// TextBody, HTMLBody are read) with the given attachments (their RawData,
// Filename, MIMEType, ContentID and IsInline), in order. The date is written
// in the offset it carries.
std::string BuildEML(const models::MailMessage& message, const std::vector<models::MailAttachment>& attachments,
                     const EMLBoundaries& boundaries);

}  // namespace corvane::app
