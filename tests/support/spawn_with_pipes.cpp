/*
 * Starts a child process with pipes in place of its standard input and output, and hands the
 * parent's ends to the caller. A failure at any stage closes the pipes opened so far and returns
 * the default PipedProcess.
 */
#include "support/spawn_with_pipes.h"

#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace corvane::testing {

PipedProcess SpawnWithPipes(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                            bool stderr_too) {
  PipedProcess process;
  if (argv.empty()) return process;
  int in[2], out[2];
  if (::pipe(in) != 0) return process;
  if (::pipe(out) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return process;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (stderr_too) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  // Were the child to keep the write end of its own input pipe, it would never see end of file
  // there.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = argv;
  std::vector<char*> arg_ptrs;
  for (auto& a : args) arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);
  std::vector<std::string> env = extra_env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  // Pointers are taken only once env is complete, since growing the vector could move the strings.
  std::vector<char*> env_ptrs;
  for (auto& e : env) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
  // The parent drops the child's ends; with out[1] still open here, reading stdout_fd would never
  // reach end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return process;
  }
  process.pid = pid;
  process.stdin_fd = in[1];
  process.stdout_fd = out[0];
  return process;
}

}  // namespace corvane::testing
