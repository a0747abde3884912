// What the MIME reader makes of one received message; the sync engine builds
// its stored message record from it.
#pragma once

#include <string>
#include <vector>

#include "common/time.h"
#include "models/records.h"

namespace corvane::protocols::mime {

struct ParsedMessage {
  std::string Subject;                         // decoded; "(无主题)" when empty or absent
  models::EmailAddress From;                   // first From address
  std::vector<models::EmailAddress> To;
  std::vector<models::EmailAddress> Cc;
  Time Date;                                   // the Date header, else the moment of parsing
  std::string MessageIDHeader;                 // angle brackets kept
  std::string InReplyTo;
  std::string References;
  std::string TextBody;                        // text/plain parts joined by "\n", else stripped HTML
  std::string HTMLBody;                        // text/html parts joined by "\n"
  std::string Snippet;
  std::vector<models::MailAttachment> Attachments;  // in the order met
};

}  // namespace corvane::protocols::mime
