// The one place where local identifiers are built.
//
// Identifiers are text joined with "::": a folder is its account's identifier
// and its server name, a server message its folder's identifier and its UID,
// a local sent copy or draft its folder's identifier, "::local-" or
// "::draft-" and 8 characters of a random UUID, and an attachment its
// message's identifier and "att-<position from 1>" (or its file name when
// the attachment arrives without an identifier). The parts may themselves
// hold "::" (a server name may), so an identifier is never split up again:
// code that needs an account or folder reads the record's own fields.
//
// The forms are stored in every data directory: changing one orphans the
// rows, attachments and settings that refer to the old form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/random.h"

namespace corvane::models::ids {

namespace detail {
inline std::string JoinID(std::string_view head, std::string_view tail) {
  std::string id;
  id.reserve(head.size() + 2 + tail.size());
  id.append(head).append("::").append(tail);
  return id;
}
}  // namespace detail

// "<account>::<server name>", the name as the server spells it (modified
// UTF-7, not the display form).
inline std::string FolderID(std::string_view account_id, std::string_view imap_name) {
  return detail::JoinID(account_id, imap_name);
}

// "<folder>::<uid>" of a message the server holds.
inline std::string MessageID(std::string_view folder_id, uint32_t uid) {
  return detail::JoinID(folder_id, std::to_string(uid));
}

// "<folder>::local-<8>" (a sent copy kept before the server has it) and
// "<folder>::draft-<8>" (a draft), <8> being the first 8 characters of uuid
// (a fresh NewUUID()).
inline std::string LocalCopyID(std::string_view folder_id, std::string_view uuid) {
  return detail::JoinID(folder_id, std::string("local-").append(uuid.substr(0, 8)));
}
inline std::string DraftID(std::string_view folder_id, std::string_view uuid) {
  return detail::JoinID(folder_id, std::string("draft-").append(uuid.substr(0, 8)));
}

// "<message>::att-<position>" of the attachment at position (from 1) in the
// message's parsed list.
inline std::string AttachmentID(std::string_view message_id, int position) {
  return detail::JoinID(message_id, "att-" + std::to_string(position));
}

// "<message>::<file name>": the identifier the store gives an attachment that
// arrives without one.
inline std::string NamedAttachmentID(std::string_view message_id, std::string_view filename) {
  return detail::JoinID(message_id, filename);
}

// A new rule's or template's identifier: the 36-character text of a fresh
// random UUID (version 4).
inline std::string NewRecordID() { return NewUUID(); }

}  // namespace corvane::models::ids
