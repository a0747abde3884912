// One mail account on real peers for the tests that reach mail servers: a
// mailbox on the test program's Dovecot and the submission server aiosmtpd,
// with the account stored in a fresh data directory and its password in
// that directory's vault, as the desktop program would leave them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp_program.h"
#include "models/records.h"
#include "security/vault.h"
#include "support/aiosmtpd_fixture.h"
#include "support/dovecot.h"

namespace corvane::mcp::testing {

using corvane::testing::AiosmtpdServer;
using corvane::testing::Dovecot;

class MailPeers {
 public:
  // user is the login of both servers (aiosmtpd knows only its own users).
  // With store_account false the account is stored later by StoreAccount,
  // as when the desktop program adds it while corvane-mcp runs.
  MailPeers(const std::string& user, const std::string& password, bool store_account = true)
      : user_(user), password_(password) {
    UseTestHome();
    smtp_ = AiosmtpdServer::Shared();
    EXPECT_NE(smtp_, nullptr);
    Dovecot& dovecot = Dovecot::Shared();
    dovecot.AddUser(user, password);
    // The program trusts both test CAs through one bundle.
    corvane::testing::WriteFile(ca_bundle(), corvane::testing::ReadFile(dovecot.certs().ca_pem) +
                                                 (smtp_ ? corvane::testing::ReadFile(smtp_->ca_file()) : ""));
    account_.ID = "acc-1";
    account_.DisplayName = "Alice";
    account_.EmailAddress = user;
    account_.ProviderID = "custom";
    account_.IMAPHost = "127.0.0.1";
    account_.IMAPPort = dovecot.imaps_port();
    account_.IMAPSecurity = models::security_mode::kImplicitTLS;
    account_.SMTPHost = "127.0.0.1";
    account_.SMTPPort = smtp_ ? smtp_->ports().starttls : 0;
    account_.SMTPSecurity = models::security_mode::kStartTLS;
    account_.AuthMethod = models::auth_method::kPassword;
    account_.Color = models::account_color::kBlue;
    account_.IsEnabled = true;
    if (store_account) StoreAccount();
  }

  // The account's row and its password in the vault.
  void StoreAccount() {
    auto store = data_.OpenStore();
    EXPECT_TRUE(store && store->UpsertAccount(account_).has_value());
    auto vault = security::NewVault(data_.path());
    EXPECT_TRUE(vault.has_value()) << vault.error().Text();
    if (vault) {
      EXPECT_TRUE((*vault)->SavePassword(account_.ID, password_).has_value());
    }
  }

  const DataDir& data() const { return data_; }
  const models::MailAccount& account() const { return account_; }
  AiosmtpdServer* smtp() const { return smtp_; }
  std::vector<std::string> env() const {
    std::vector<std::string> e = data_.env();
    e.push_back("SSL_CERT_FILE=" + ca_bundle());
    return e;
  }

  bool Deliver(const std::string& mailbox, const std::string& message) {
    return Dovecot::Shared().Deliver(user_, mailbox, message);
  }
  // doveadm's account of the server's flags of the INBOX message with this
  // subject ("" when there is none).
  std::string ServerFlags(const std::string& subject) const {
    std::string out;
    Dovecot::Shared().Doveadm("fetch -u '" + user_ + "' flags mailbox INBOX subject '" + subject + "'", &out);
    return out;
  }

 private:
  std::string ca_bundle() const { return (data_.root() / "ca-bundle.pem").string(); }

  std::string user_;
  std::string password_;
  DataDir data_;
  models::MailAccount account_;
  AiosmtpdServer* smtp_ = nullptr;
};

// A plain text message as a peer would deliver it.
inline std::string PlainMail(const std::string& subject, const std::string& from, const std::string& body, int day) {
  return "From: " + from + "\r\nTo: Alice <alice@example.test>\r\nSubject: " + subject + "\r\nDate: " +
         std::to_string(day) + " Mar 2025 10:00:00 +0000\r\nMessage-ID: <m" + std::to_string(day) +
         "@peer.test>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
}

}  // namespace corvane::mcp::testing
