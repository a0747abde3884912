#include "webtest/mail_peers.h"

#include <cstdlib>

#include "support/aiosmtpd_fixture.h"
#include "support/dovecot.h"
#include "support/temp_dir.h"

namespace corvane::webtest {

using testing::AiosmtpdServer;
using testing::Dovecot;

// aiosmtpd knows only its own users: the IMAP mailbox takes the same login.
constexpr const char* kUser = AiosmtpdServer::kUser;
constexpr const char* kPassword = AiosmtpdServer::kPassword;

Result<MailPeers> MailPeers::Start(const std::string& bundle_path) {
  AiosmtpdServer* smtp = AiosmtpdServer::Shared();
  if (smtp == nullptr) return Fail("mail peers: the aiosmtpd server did not start");
  // Aborts the program with Dovecot's log when it cannot start; it stops
  // when the program exits.
  Dovecot& imap = Dovecot::Shared();
  imap.AddUser(kUser, kPassword);
  // Dovecot pointed SSL_CERT_FILE at its own CA; the bundle replaces it.
  testing::WriteFile(bundle_path, testing::ReadFile(imap.certs().ca_pem) + testing::ReadFile(smtp->ca_file()));
  ::setenv("SSL_CERT_FILE", bundle_path.c_str(), 1);
  return MailPeers();
}

std::string MailPeers::Json() const {
  const Dovecot& imap = Dovecot::Shared();
  const auto& smtp = AiosmtpdServer::Shared()->ports();
  JsonWriter w;
  w.BeginObject()
      .Member("host", "127.0.0.1")
      .Member("imapPort", imap.imaps_port())
      .Member("imapStartTLSPort", imap.imap_port())
      .Member("smtpPort", smtp.implicit_tls)
      .Member("smtpStartTLSPort", smtp.starttls)
      .Member("user", kUser)
      .Member("password", kPassword)
      .EndObject();
  return w.Take();
}

std::string MailPeers::User() const { return kUser; }

std::string MailPeers::IMAPBearerToken() const { return kPassword; }

Status MailPeers::Deliver(const corvane::Json& body) const {
  if (!body.is_object() || !body.contains("message") || !body["message"].is_string()) {
    return Fail("deliver: {\"mailbox\": name, \"message\": text} expected");
  }
  std::string mailbox = "INBOX";
  if (body.contains("mailbox")) {
    if (!body["mailbox"].is_string()) return Fail("deliver: the mailbox is a text");
    mailbox = body["mailbox"].get<std::string>();
  }
  // doveadm's command line is built by the fixture: keep the name plain.
  if (mailbox.empty() || mailbox.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/_-") !=
                             std::string::npos) {
    return Fail("deliver: a mailbox name of letters, digits, '/', '_' and '-'");
  }
  if (!Dovecot::Shared().Deliver(kUser, mailbox, body["message"].get<std::string>())) {
    return Fail("deliver: doveadm save failed (see standard error)");
  }
  return Ok();
}

}  // namespace corvane::webtest
