/*
 * Runs a private Dovecot daemon for the test program and works with it through files and shell
 * commands. Shared() builds the instance, and Start() lays out its folder, writes the
 * configuration, launches the daemon and polls both ports until they answer. From then on
 * AddUser() adds logins as passwd files, and Deliver() goes through Doveadm(), which runs the
 * command-line tool on the same configuration. Two paths end the daemon: Stop() takes the master's
 * pid from its pid file, and the signal handler takes it from a global set once the server
 * answers.
 */
#include "support/dovecot.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string; Stop() relies on this to see that no
// server is running.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Whether 127.0.0.1:port accepts connections and, when greet, sends a line.
bool Answers(int port, bool greet) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    if (!greet) {
      ::close(fd);
      return true;
    }
    pollfd p{fd, POLLIN, 0};
    char buf[64];
    // Waits up to one second for the greeting; a peer that closes without sending makes recv
    // return 0, which counts as no answer.
    ok = ::poll(&p, 1, 1000) > 0 && ::recv(fd, buf, sizeof buf, 0) > 0;
  }
  ::close(fd);
  return ok;
}

// The running master, for the signal handler: a test program killed by a
// time-out must not leave its Dovecot behind.
volatile sig_atomic_t g_master_pid = 0;

// Makes only async-signal-safe calls. Restoring the default action and raising the signal again
// lets the program still die by that signal, so its parent sees the true cause.
extern "C" void StopOnSignal(int sig) {
  if (g_master_pid > 0) ::kill(static_cast<pid_t>(g_master_pid), SIGTERM);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

// Binding to port 0, left by the zeroed address, makes the kernel choose a port, which getsockname
// then reads back. The socket is closed before returning, so nothing reserves the port and a
// second call may return the same one.
int PickFreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

Dovecot& Dovecot::Shared() {
  // Initialisation of a static local runs once even when threads race here, and its destructor
  // stops the server at normal program exit.
  static std::unique_ptr<Dovecot> server = [] {
    // Plain new, because the constructor is private and std::make_unique could not reach it.
    std::unique_ptr<Dovecot> d(new Dovecot());
    if (!d->Start()) {
      std::fprintf(stderr, "dovecot fixture: could not start (log below)\n%s\n",
                   Slurp(d->dir_.str() + "/dovecot.log").c_str());
      std::abort();
    }
    return d;
  }();
  return *server;
}

Dovecot::~Dovecot() { Stop(); }

bool Dovecot::Start() {
  std::string dir = dir_.str();
  fs::create_directories(dir + "/run");
  fs::create_directories(dir + "/state");
  fs::create_directories(dir + "/mail");
  fs::create_directories(dir + "/certs");
  // Mail processes run as nobody and must reach their homes.
  ::chmod(dir.c_str(), 0755);
  ::chown((dir + "/mail").c_str(), 65534, 65534);
  certs_ = MakeTestCerts(dir + "/certs");
  ::chmod((dir + "/certs").c_str(), 0755);
  setenv("SSL_CERT_FILE", certs_.ca_pem.c_str(), 1);

  // One passwd file per user: Dovecot opens a new file at the first login,
  // while it re-reads a changed shared file only now and then.
  passwd_ = dir + "/users";
  fs::create_directories(passwd_);
  imap_port_ = PickFreePort();
  imaps_port_ = PickFreePort();
  while (imaps_port_ == imap_port_) imaps_port_ = PickFreePort();
  conf_ = dir + "/dovecot.conf";
  // The process id keeps instance names apart when several test programs run at once.
  std::string instance = "corvane-test-" + std::to_string(::getpid());
  WriteFile(conf_,
            "base_dir = " + dir + "/run\n"
            "state_dir = " + dir + "/state\n"
            "instance_name = " + instance + "\n"
            "log_path = " + dir + "/dovecot.log\n"
            "listen = 127.0.0.1\n"
            "protocols = imap\n"
            "ssl = yes\n"
            "ssl_cert = <" + certs_.cert_pem + "\n"
            "ssl_key = <" + certs_.key_pem + "\n"
            "ssl_min_protocol = TLSv1.2\n"
            "disable_plaintext_auth = no\n"
            "auth_failure_delay = 0\n"
            "auth_mechanisms = plain login xoauth2 oauthbearer\n"
            "mail_location = maildir:~/Maildir:LAYOUT=fs\n"
            "mail_uid = 65534\n"
            "mail_gid = 65534\n"
            "first_valid_uid = 65534\n"
            "last_valid_uid = 65534\n"
            "mail_max_userip_connections = 100\n"
            // Test mail is thrown away: no reason to wait for the disk.
            "mail_fsync = never\n"
            "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + passwd_ + "/%u\n}\n"
            "userdb {\n  driver = static\n  args = uid=65534 gid=65534 home=" + dir + "/mail/%u\n}\n"
            "service imap-login {\n"
            "  inet_listener imap {\n    port = " + std::to_string(imap_port_) + "\n  }\n"
            "  inet_listener imaps {\n    port = " + std::to_string(imaps_port_) + "\n    ssl = yes\n  }\n"
            "}\n"
            "service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
            "namespace inbox {\n"
            "  inbox = yes\n"
            "  separator = /\n"
            "  mailbox Sent {\n    special_use = \\Sent\n    auto = subscribe\n  }\n"
            "  mailbox Drafts {\n    special_use = \\Drafts\n    auto = subscribe\n  }\n"
            "  mailbox Trash {\n    special_use = \\Trash\n    auto = subscribe\n  }\n"
            "  mailbox Junk {\n    special_use = \\Junk\n    auto = subscribe\n  }\n"
            "  mailbox Archive {\n    special_use = \\Archive\n    auto = subscribe\n  }\n"
            "}\n");
  // Dovecot's processes inherit our descriptors: send theirs to a file so
  // nothing waits on them.
  std::string cmd = "/usr/sbin/dovecot -c '" + conf_ + "' >'" + dir + "/stdout.log' 2>&1 </dev/null";
  // Dovecot's master puts itself in the background, so the command returns while the server lives
  // on; a non-zero status means that it refused to start.
  if (std::system(cmd.c_str()) != 0) return false;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    // The TLS port is only tested for a connection: a TLS server stays silent until the client
    // speaks first, so waiting for a greeting there would time out.
    if (Answers(imap_port_, true) && Answers(imaps_port_, false)) {
      // Read only after the ports answer, when the master has written its pid file.
      g_master_pid = std::atoi(Slurp(dir + "/run/master.pid").c_str());
      ::signal(SIGTERM, StopOnSignal);
      ::signal(SIGINT, StopOnSignal);
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

void Dovecot::Stop() {
  std::string pidfile = dir_.str() + "/run/master.pid";
  std::string text = Slurp(pidfile);
  pid_t pid = static_cast<pid_t>(std::atoi(text.c_str()));
  // A missing or empty pid file gives 0, and kill with 0 would signal this program's own process
  // group.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // Cleared so that a later signal does not reach an unrelated process that was given the same
  // pid.
  g_master_pid = 0;
  // The master is not a child of this process, so waitpid cannot be used; signal 0 merely asks
  // whether the pid still exists, for at most ten seconds.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline && ::kill(pid, 0) == 0) std::this_thread::sleep_for(20ms);
}

void Dovecot::AddUser(const std::string& user, const std::string& password) {
  // The empty fields after the password are uid, gid, home and the like, which the static userdb
  // supplies instead. Writing under a temporary name and renaming means a login sees a complete
  // file or none, and an existing user's file is replaced whole.
  WriteFile(passwd_ + "/" + user + ".tmp", user + ":{PLAIN}" + password + "::::::\n");
  fs::rename(passwd_ + "/" + user + ".tmp", passwd_ + "/" + user);
}

std::string Dovecot::NewUser(const std::string& password, const std::string& suffix) {
  std::string user = "u";
  // The suffix is appended as given: the first call with "-a" yields "u1-a".
  user.append(std::to_string(++next_user_)).append(suffix);
  AddUser(user, password);
  return user;
}

// The arguments go into a shell command unchanged, so callers must quote them. Input and output
// pass through two fixed files that each call overwrites, and error output lands in the same text
// as standard output.
int Dovecot::Doveadm(const std::string& args, std::string* out, const std::string& stdin_data) {
  std::string in_path = dir_.str() + "/doveadm.in";
  std::string out_path = dir_.str() + "/doveadm.out";
  WriteFile(in_path, stdin_data);
  std::string cmd = "/usr/bin/doveadm -c '" + conf_ + "' " + args + " <'" + in_path + "' >'" + out_path + "' 2>&1";
  int rc = std::system(cmd.c_str());
  if (out != nullptr) *out = Slurp(out_path);
  // std::system returns a wait status, not an exit code: exit code 75 arrives as 19200 and is
  // unpacked to 75. A command ended by a signal gives -1.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string Dovecot::Log() const { return Slurp(dir_.str() + "/dovecot.log"); }

bool Dovecot::Deliver(const std::string& user, const std::string& mailbox, const std::string& message) {
  std::string out;
  int rc = Doveadm("save -u '" + user + "' -m '" + mailbox + "'", &out, message);
  if (rc != 0) std::fprintf(stderr, "doveadm save failed (%d): %s\n", rc, out.c_str());
  return rc == 0;
}

}  // namespace corvane::testing
