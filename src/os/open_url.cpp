#include "os/open_url.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

extern char** environ;

namespace corvane::os {

namespace {

// Owns the two spawn attribute objects for the length of one start.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Status OpenSystemURL(std::string_view url) {
  if (url.empty()) return Fail("cannot open an empty URL");
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7F) return Fail("cannot open a URL holding a NUL or control character");
  }
  // xdg-open reads a leading "-" as one of its options.
  if (url.front() == '-') return Fail("cannot open a URL starting with \"-\"");

  SpawnSetup s;
  // The opener gets no input and none of this process's other descriptors
  // (sockets, the database); it runs in a session of its own so that a signal
  // to this program's terminal does not take the browser down with it.
  posix_spawn_file_actions_addopen(&s.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&s.actions, STDERR_FILENO + 1);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);  // ignored here, but not for the opener
  posix_spawnattr_setsigdefault(&s.attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&s.attr, &none);
  posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

  std::string arg0 = "xdg-open";
  std::string arg1(url);
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, arg0.c_str(), &s.actions, &s.attr, argv, environ);
  if (rc != 0) return Fail("xdg-open failed with code " + std::to_string(rc));

  // Reap the opener whenever it ends so that it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return Ok();
}

}  // namespace corvane::os
