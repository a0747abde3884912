// How fetched IMAP data becomes stored message records.
//
// A record's identifier is its folder's ID, "::" and the UID; its parsed
// attachments are named after it ("<id>::att-<position>"). Header records
// carry no bodies and are not marked loaded; whole-message records carry
// both bodies and the attachments with their bytes. Label, note, snooze
// time, Bcc and highlights are always empty: they are the user's and are
// never learnt from a server.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "models/records.h"
#include "protocols/imap/records.h"

namespace corvane::services::detail {

// From a header fetch (UIDFetchHeaders). The header block is completed with
// an empty line when it has none, so the parser sees headers and an empty
// body. HasAttachments: the block names "multipart/mixed" (any case).
models::MailMessage buildHeaderMessage(const std::string& account_id, uint32_t uid, bool read, bool starred,
                                       int64_t size, std::string_view raw_header, const models::MailFolder& folder);

// From a whole-message fetch (UIDFetchMessages). HasAttachments: the
// parser found at least one.
models::MailMessage buildFullMessage(const std::string& account_id, uint32_t uid, bool read, bool starred,
                                     int64_t size, std::string_view raw_message, const models::MailFolder& folder);

// The same under a given identifier (a message that keeps the identifier
// it got under an earlier name of its folder).
models::MailMessage buildFullMessageAs(const std::string& id, const std::string& account_id, uint32_t uid, bool read,
                                       bool starred, int64_t size, std::string_view raw_message,
                                       const models::MailFolder& folder);

// Whether the message's header block carries a Date the parser can read
// (otherwise a built record's date is the moment of parsing).
bool hasReadableDate(std::string_view raw_message);

// The two builders over one fetched record.
inline models::MailMessage buildHeaderMessage(const std::string& account_id,
                                              const protocols::imap::IMAPRawMessage& raw,
                                              const models::MailFolder& folder) {
  return buildHeaderMessage(account_id, raw.UID, raw.IsRead, raw.IsStarred, raw.Size, raw.Raw, folder);
}

}  // namespace corvane::services::detail
