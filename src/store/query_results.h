// Small result records of the store's derived views.
#pragma once

#include <cstdint>
#include <vector>

#include "models/records.h"

namespace corvane::store {

// What the storage page shows: rows of all folders, trash included.
struct StoreCounts {
  int64_t accounts = 0;
  int64_t messages = 0;
  int64_t attachments = 0;  // non-inline ones
};

// Messages outside trash and junk that share a message's subject key or its
// sender; the message itself is among them.
struct CorrespondenceCounts {
  int64_t same_subject = 0;  // at most 200
  int64_t same_sender = 0;
};

// The correspondence drawer's two lists, each newest first, taken from the
// newest 600 messages outside trash and junk.
struct Correspondence {
  std::vector<models::MailMessage> same_subject;
  std::vector<models::MailMessage> same_sender;
};

}  // namespace corvane::store
