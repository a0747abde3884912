/*
 * Starts child processes with fork and exec and talks to them over pipes, in two styles.
 * RunProcess is a single call: it collects both output streams until they close or the time limit
 * passes, then reaps the child. ChildProcess keeps the pipe ends and the pid between calls, so
 * that a caller can exchange lines with a running child and end it later with Wait or Stop, which
 * share the reaping helper with RunProcess. InspectMessageWithPython builds on RunProcess and
 * hands the message over in a temporary file.
 */
#include "support/aiosmtpd_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/temp_dir.h"

namespace corvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Held at 0 or above, because poll takes a negative timeout as "wait forever".
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// The pointers refer into the strings of argv, which must stay alive and unchanged until the exec.
// The closing null marks the end of the list for execv and execve.
std::vector<char*> Argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Waits for pid until deadline; kills it when it overruns.
int Reap(int pid, Clock::time_point deadline) {
  int status = 0;
  while (true) {
    // With WNOHANG a child that still runs gives 0, which falls through to the deadline check and
    // a 10 ms sleep. The child is looked at once even when the deadline has already passed.
    int r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // A blocking wait collects the killed child, so that no zombie stays behind.
      waitpid(pid, &status, 0);
      return -1;
    }
    poll(nullptr, 0, 10);
  }
}

}  // namespace

ProcessOutput RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  ProcessOutput result;
  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps these descriptors out of other programs started meanwhile, where a copied
  // write end would hold back end of file. The copies dup2 makes at 0, 1 and 2 do not carry the
  // flag.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  auto args = Argv(argv);
  int pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execv(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent. 127 is the shell's
    // status for a command that was not found.
    _exit(127);
  }
  // The parent gives up its write ends, or the reads below would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  auto deadline = Clock::now() + timeout;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = pid > 0 ? 2 : 0;
  // Both pipes are drained in one loop: a child that filled one while the parent waited on the
  // other would block.
  while (open_fds > 0 && Clock::now() < deadline) {
    if (poll(fds, 2, RemainingMs(deadline)) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[8192];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll ignores a negative descriptor, so a finished stream can keep its place in the
        // array.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  // Reading and reaping share one deadline: a child that closes its output early but runs on gets
  // just the rest of timeout.
  if (pid > 0) result.exit_code = Reap(pid, deadline);
  return result;
}

ChildProcess::~ChildProcess() { Stop(); }

// environ with the overrides laid over it, built before fork so the child
// only has to call execve.
static std::vector<std::string> MergedEnv(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // Names are compared up to the '=': an override TZ=UTC drops an inherited TZ=CET but leaves
    // TZDIR alone. With both entries kept, it would be up to the child which one counts.
    for (const auto& o : overrides) replaced = replaced || o.substr(0, o.find('=')) == name;
    if (!replaced) env.emplace_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& stderr_path,
                         const std::vector<std::string>& env) {
  int in_pipe[2], out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return false;
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return false;
  }
  int err_fd = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  auto args = Argv(argv);
  const std::vector<std::string> env_strings = MergedEnv(env);
  auto envp = Argv(env_strings);
  int pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    if (err_fd >= 0) dup2(err_fd, 2);
    // The signal comes when the thread that called Start ends, not just the whole program, so
    // start a long-lived child from a thread that outlasts it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (err_fd >= 0) close(err_fd);
  if (pid < 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    return false;
  }
  pid_ = pid;
  stdin_fd_ = in_pipe[1];
  stdout_fd_ = out_pipe[0];
  // True means that the fork worked. A program that cannot be executed shows up later, as exit
  // status 127 from Wait.
  return true;
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (stdout_fd_ >= 0) {
    // One read may bring several lines, so the buffer is searched before the pipe is polled: after
    // "a\nb\n" the second call returns b without waiting. A part of a line left by a timeout stays
    // for the next call.
    size_t nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    pollfd p{stdout_fd_, POLLIN, 0};
    int left = RemainingMs(deadline);
    if (left == 0 || poll(&p, 1, left) <= 0) return "";
    char buf[4096];
    ssize_t n = read(stdout_fd_, buf, sizeof buf);
    if (n <= 0) return "";
    buffered_.append(buf, static_cast<size_t>(n));
  }
  return "";
}

bool ChildProcess::Write(std::string_view data) {
  while (!data.empty()) {
    if (stdin_fd_ < 0) return false;
    ssize_t n = write(stdin_fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A pipe may take fewer bytes than offered; the loop goes on with the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void ChildProcess::CloseInput() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
  stdin_fd_ = -1;
}

void ChildProcess::CloseOutput() {
  if (stdout_fd_ >= 0) close(stdout_fd_);
  stdout_fd_ = -1;
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  int code = Reap(pid_, Clock::now() + timeout);
  // Once reaped, the number may be given to another process, which a later Stop would then signal.
  pid_ = -1;
  return code;
}

void ChildProcess::Stop() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
  if (stdout_fd_ >= 0) close(stdout_fd_);
  stdin_fd_ = stdout_fd_ = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    Reap(pid_, Clock::now() + std::chrono::seconds(3));  // kills it when it overruns
    pid_ = -1;
  }
}

Result<Json> InspectMessageWithPython(std::string_view message) {
  TempDir dir;
  WriteFile(dir / "message.eml", message);
  std::string script = std::string(CORVANE_SOURCE_DIR) + "/tests/support/aiosmtpd_inspect_message.py";
  ProcessOutput run = RunProcess({kSystemPython, script, (dir / "message.eml").string()});
  // This includes the -1 of a run that overran the default 20 seconds or could not be forked; err
  // may then be empty.
  if (run.exit_code != 0) return Fail("python email check failed: " + run.err);
  return ParseJson(run.out);
}

}  // namespace corvane::testing
