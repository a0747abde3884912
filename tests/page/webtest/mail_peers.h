// The mail servers of corvane-webtest --mail-peers: the Dovecot and aiosmtpd
// test fixtures (tests/support) on free loopback ports, with one mailbox
// that both know, so a page test can add a real account through the page,
// let its first synchronisation run and send from it.
//
// The application trusts the fixtures' throw-away CAs through SSL_CERT_FILE,
// which must be set before anything opens a TLS connection: Start() writes
// one bundle of both CAs and points the variable at it, so call it before
// the App is made.
#pragma once

#include <string>

#include "common/error.h"
#include "common/json.h"

namespace corvane::webtest {

class MailPeers {
 public:
  // Starts both servers (or fails with the reason) and adds the mailbox.
  // bundle_path: where the CA bundle is written.
  static Result<MailPeers> Start(const std::string& bundle_path);

  // The hello line's "mail" member: {"host", "imapPort" (implicit TLS),
  // "imapStartTLSPort", "smtpPort" (implicit TLS), "smtpStartTLSPort",
  // "user", "password"}.
  std::string Json() const;

  // The mailbox's address, and the bearer token the IMAP server takes for it
  // over XOAUTH2 (Dovecot checks such a token against the password).
  std::string User() const;
  std::string IMAPBearerToken() const;

  // The control "deliver" {"mailbox": "INBOX", "message": "<RFC 5322 text>"}:
  // puts the message into the mailbox on the IMAP server.
  Status Deliver(const corvane::Json& body) const;
};

}  // namespace corvane::webtest
