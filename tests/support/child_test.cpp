/*
 * Runs one named case of this same executable in a second process and drives it over two pipes.
 * The constructor starts it, and ReadLine and WriteLine exchange lines with it. Finish closes the
 * input, drains the output, reaps the process and remembers the outcome; the destructor calls it
 * too, so a test need not.
 */
#include "support/child_test.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "support/spawn_with_pipes.h"

namespace corvane::testing {

ChildTest::ChildTest(const std::string& test, const std::vector<std::string>& env) {
  // A parent that stops reading or writing early must not die of SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  // The link leads to the running executable whatever the working directory or argv[0] is.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const PipedProcess process = SpawnWithPipes({self, "--gtest_filter=" + test}, env);
  pid_ = process.pid;
  stdin_ = process.stdin_fd;
  stdout_ = process.stdout_fd;
}

ChildTest::~ChildTest() {
  (void)Finish();
  if (stdout_ >= 0) ::close(stdout_);
}

std::optional<std::string> ChildTest::ReadLine(const std::string& prefix, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      // Lines without the prefix are dropped for good; a later call with another prefix will not
      // find them.
      if (line.starts_with(prefix)) return line;
    }
    if (stdout_ < 0) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{stdout_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(stdout_, buf, sizeof buf);
    if (n <= 0) {
      ::close(stdout_);
      stdout_ = -1;
      // The next round finds stdout_ at -1 and returns nullopt; a last piece without a newline is
      // not reported.
      continue;
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
}

bool ChildTest::WriteLine(const std::string& line) {
  if (stdin_ < 0) return false;
  const std::string text = line + "\n";
  return ::write(stdin_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildTest::CloseInput() {
  if (stdin_ >= 0) ::close(stdin_);
  stdin_ = -1;
}

bool ChildTest::Finish() {
  // This has to come first: a case waiting for its end of input would never exit, and the read
  // below would not return.
  CloseInput();
  if (!exited_ok_) {
    if (pid_ <= 0) return false;
    // What it prints until it ends, so that it never waits for room in the
    // pipe.
    char buf[512];
    while (stdout_ >= 0 && ::read(stdout_, buf, sizeof buf) > 0) {
    }
    int status = 0;
    exited_ok_ = ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return *exited_ok_;
}

}  // namespace corvane::testing
