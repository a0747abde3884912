/*
 * Finds the path of the running program and starts programs that outlive the caller's terminal
 * session. The child gets this process's environment, but null standard streams, no other
 * descriptors and default signal handling. Failures come back as errors, and a successful start
 * returns the child's pid at once.
 */
#include "os/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "os/files.h"

extern char** environ;

namespace corvane::os {

Result<std::string> RunningProgramPath() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return std::unexpected(FileError("readlink", "/proc/self/exe", errno));
  // readlink cuts a long path without an error, so a full buffer counts as cut: 4095 bytes pass,
  // 4096 do not.
  if (static_cast<size_t>(n) == buf.size()) return Fail("readlink /proc/self/exe: path too long");
  buf.resize(static_cast<size_t>(n));
  // The kernel marks a program whose file was removed or replaced.
  if (buf.ends_with(" (deleted)")) return Fail("running program " + buf.substr(0, buf.size() - 10) + ": file deleted");
  return buf;
}

Result<pid_t> StartDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return Fail("start: program path must be absolute");
  // The pointers refer to argv's own strings, which must stay unchanged until the spawn returns.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The actions run in the order added, so descriptor 1 must be opened before it is copied to 2.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The handling of these two signals cannot be changed, so they are left out of the set.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(FileError("start", argv[0], rc));
  // A new session does not change the parent: the process stays a child of this one, and nothing
  // here waits for it.
  return pid;
}

}  // namespace corvane::os
