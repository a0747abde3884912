// What the IMAP client hands to the sync engine.
#pragma once

#include <cstdint>
#include <string>

#include "common/error.h"

namespace corvane::protocols::imap {

// One message of a FETCH answer.
struct IMAPRawMessage {
  uint32_t UID = 0;        // never 0 in a returned record
  bool IsRead = false;     // FLAGS holds \Seen
  bool IsStarred = false;  // FLAGS holds \Flagged
  int64_t Size = 0;        // RFC822.SIZE, or the literal's length when the size came after it
  std::string Raw;         // the header block or whole message as sent
  bool operator==(const IMAPRawMessage&) const = default;
};

// The flags of one UID.
struct IMAPFlags {
  bool IsRead = false;
  bool IsStarred = false;
  bool operator==(const IMAPFlags&) const = default;
};

// The server refused IDLE with a tagged NO or BAD; compare by identity.
const Error& ErrIdleNotSupported();  // "服务器不支持 IDLE"

}  // namespace corvane::protocols::imap
