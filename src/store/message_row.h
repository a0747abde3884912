// How a MailMessage becomes a row of `messages` and a row becomes a message.
//
// Every statement that hands rows to ScanMessageRow selects exactly
// kMessageReadColumns, followed by kMessageBodyColumns when bodies are read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/records.h"
#include "store/sqlite/statement.h"

namespace corvane::store {

// The 24 columns of the row reader, in its order.
inline constexpr const char* kMessageReadColumns =
    "id, account_id, folder_id, folder_role, uid, message_id_header, in_reply_to, references_header, subject, "
    "from_name, from_address, to_json, cc_json, bcc_json, date_unix, snippet, is_read, is_starred, "
    "has_attachments, is_body_loaded, size, label, note, snooze_until";
// Appended to the read columns when bodies are asked for (columns 25, 26).
inline constexpr const char* kMessageBodyColumns = ", text_body, html_body";

// Reads the current row. A recipient column that is NULL or does not decode
// gives an empty list (To, Cc) or none (Bcc) rather than an error: one bad
// row must not hide a whole folder.
models::MailMessage ScanMessageRow(const sqlite::Statement& row, bool with_bodies);
// The same into a message made in place (a list of 2,000 rows would move
// every one of them once more); m must be a default message.
void ScanMessageRowInto(const sqlite::Statement& row, bool with_bodies, models::MailMessage& m);

// An address list in the stored form; no list is written "[]".
std::string AddressListJson(const std::vector<models::EmailAddress>& list);
// The stored form back, or nullopt when it is NULL or does not decode.
std::optional<std::vector<models::EmailAddress>> ParseAddressListJson(std::string_view json);

}  // namespace corvane::store
