/*
 * Starts a Python child that reads from the database, prints one line and then blocks on its
 * standard input. The constructor waits for that line, so the read is done when holding() is true;
 * the destructor closes the input, which lets the child finish, and reaps it.
 */
#include "support/database_holder.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "support/spawn_with_pipes.h"

namespace corvane::testing {
namespace {

// The query is there because connecting alone does not yet read the file. The flush is needed
// because Python buffers output that goes to a pipe.
constexpr const char* kScript =
    "import sqlite3, sys\n"
    "c = sqlite3.connect(sys.argv[1])\n"
    "c.execute('SELECT count(*) FROM sqlite_master').fetchall()\n"
    "print('holding', flush=True)\n"
    "sys.stdin.read()\n"
    "c.close()\n";

}  // namespace

DatabaseHolder::DatabaseHolder(const std::string& db_path) {
  const PipedProcess process = SpawnWithPipes({"python3", "-c", kScript, db_path}, {}, true);
  if (process.pid <= 0) {
    output_ = "python3 did not start";
    return;
  }
  pid_ = process.pid;
  stdin_ = process.stdin_fd;
  const int out = process.stdout_fd;

  // Its first line, within a deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buf[256];
  while (output_.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::read(out, buf, sizeof buf);
    if (n <= 0) break;
    output_.append(buf, static_cast<size_t>(n));
  }
  ::close(out);
  // A timeout, an early end or any other text leaves this false, with whatever arrived kept in
  // output_.
  holding_ = output_ == "holding\n";
}

DatabaseHolder::~DatabaseHolder() {
  if (stdin_ >= 0) ::close(stdin_);
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

}  // namespace corvane::testing
