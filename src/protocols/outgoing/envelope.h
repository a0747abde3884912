// The checked addresses of one outgoing message: what its header lines name
// and what the SMTP envelope carries.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "models/records.h"

namespace corvane::protocols::outgoing {

struct EnvelopeRecipient {
  std::string address;   // bare addr-spec for RCPT TO
  std::string as_given;  // the address text the request held, for error texts
};

struct OutgoingEnvelope {
  std::string from;                          // bare addr-spec for MAIL FROM
  std::vector<EnvelopeRecipient> recipients;  // To, then Cc, then Bcc
};

// list with every address reduced to its bare addr-spec (a display name that
// came with the address text fills an empty name) and blank addresses left
// out. field names the list in error texts ("收件人地址").
Result<std::vector<models::EmailAddress>> NormalizeAddressList(
    const std::optional<std::vector<models::EmailAddress>>& list, std::string_view field);

// The sender and the recipients in sending order, or the first address that
// must not reach the wire.
Result<OutgoingEnvelope> MakeEnvelope(const models::MailAccount& account, const models::SendEmailRequest& req);

}  // namespace corvane::protocols::outgoing
