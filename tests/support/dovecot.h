// A real Dovecot IMAP server for tests, started from a self-contained
// configuration in a temporary folder (never /etc/dovecot).
//
// One server per test program (starting takes about 0.3 s, stopping 2-3 s):
// Shared() starts it on first use and stops it when the program exits. It
// listens on 127.0.0.1 with a plain/STARTTLS port and an implicit-TLS port,
// both picked free at start, with a certificate from a throw-away CA;
// Shared() points SSL_CERT_FILE at that CA so the client's normal
// verification accepts it. Mail runs as nobody; users live in a passwd
// file (PLAIN passwords, which XOAUTH2 also checks its token against).
// Special-use folders Sent, Drafts, Trash, Junk and Archive exist for every
// user. Give each test its own user so mailboxes do not mix.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace corvane::testing {

class Dovecot {
 public:
  // The program's server; aborts the program when Dovecot cannot start.
  static Dovecot& Shared();
  ~Dovecot();

  int imap_port() const { return imap_port_; }
  int imaps_port() const { return imaps_port_; }
  const TestCerts& certs() const { return certs_; }
  const std::string& config_path() const { return conf_; }

  // Adds a user (user names are file names here: keep them plain).
  void AddUser(const std::string& user, const std::string& password);
  // A user name not used before in this program ("u<n>-<suffix>"), added
  // with password.
  std::string NewUser(const std::string& password, const std::string& suffix = "");

  // Runs doveadm with this server's configuration; returns its exit code
  // and puts its standard output in out (when given).
  int Doveadm(const std::string& args, std::string* out = nullptr, const std::string& stdin_data = "");
  // The user's mail home; its Maildir (INBOX) exists after the first login.
  // Files written straight into Maildir/cur (owned by uid 65534) are the
  // fastest way to fill a large folder.
  std::string MailHome(const std::string& user) const { return dir_.str() + "/mail/" + user; }
  // The server's log so far (for failure messages).
  std::string Log() const;
  // Delivers one message into a user's mailbox (doveadm save).
  bool Deliver(const std::string& user, const std::string& mailbox, const std::string& message);

 private:
  Dovecot() = default;
  bool Start();
  void Stop();

  TempDir dir_;
  TestCerts certs_;
  std::string conf_;
  std::string passwd_;
  int imap_port_ = 0;
  int imaps_port_ = 0;
  int next_user_ = 0;
};

// A port on 127.0.0.1 that was free a moment ago.
int PickFreePort();

}  // namespace corvane::testing
