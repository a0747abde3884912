// The records that sending and draft saving store, and the providers that
// file sent mail themselves.
#pragma once

#include <string>
#include <string_view>

#include "common/time.h"
#include "models/records.h"

namespace corvane::services {

// The local Sent copy of a sent message (`message`: its built bytes) in the
// folder `folder_id`, with an ID made from `uuid`: UID 0, the message's
// Message-ID, the request's fields, the text body (or the HTML body's text),
// read, its attachments with their bytes (Base64 text decoded).
models::MailMessage MakeSentCopy(const models::MailAccount& account, const std::string& folder_id,
                                 const models::SendEmailRequest& request, const std::string& message, Time now,
                                 std::string_view uuid);

// A draft in the folder `folder_id`, under the request's DraftMessageID or
// an ID made from `uuid`: no attachments, no reply headers, its size the
// bytes of its two bodies.
models::MailMessage MakeDraft(const models::MailAccount& account, const std::string& folder_id,
                              const models::SendEmailRequest& request, Time now, std::string_view uuid);

namespace detail {

// Whether the account's provider files sent mail in the server's Sent folder
// itself (Google and Microsoft), by its provider ID or its SMTP host.
bool providerAutoSavesSent(const models::MailAccount& account);

}  // namespace detail

}  // namespace corvane::services
