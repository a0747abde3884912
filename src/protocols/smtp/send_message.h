// Delivering one composed message through the account's SMTP server.
#pragma once

#include <string>

#include "common/context.h"
#include "common/error.h"
#include "models/records.h"
#include "protocols/smtp/client.h"

namespace corvane::protocols::smtp {

struct SendResult {
  // The built message, on every path once it could be built, so that the
  // caller can keep the exact bytes as the Sent copy.
  std::string message;
  // Ok only when the server accepted the message at the end of data.
  Status status;
};

// One connection and one conversation: connect (implicit TLS when the
// account says so), greet, STARTTLS when asked, authenticate (XOAUTH2 with
// an access token on OAuth accounts, else PLAIN and then LOGIN), MAIL, RCPT
// for To, Cc and Bcc, DATA, QUIT. Error texts keep the server's reply.
SendResult SendSMTPMessage(const Context& ctx, const models::MailAccount& account, const std::string& password,
                           const std::string& access_token, const models::SendEmailRequest& request);

// The same with other per-step deadlines (tests shorten them).
SendResult SendSMTPMessage(const Context& ctx, const models::MailAccount& account, const std::string& password,
                           const std::string& access_token, const models::SendEmailRequest& request,
                           const Timeouts& timeouts);

}  // namespace corvane::protocols::smtp
