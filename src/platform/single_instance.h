// One running copy of the desktop program per user. The first start holds an
// exclusive lock on "<runtime>/<id>.lock" for as long as it runs and listens
// on the Unix socket "<runtime>/<id>.sock"; a later start finds the lock
// taken, connects, sends one line
//   {"args":[...],"cwd":"..."}
// (its arguments after the program name and its working folder), waits for
// the line "ok" (sent once the running copy has handled it) and ends. The running copy brings its window to the front;
// the arguments reach it and are ignored.
//
// <runtime> is $XDG_RUNTIME_DIR (private to the user by the XDG rules), else
// "/tmp/corvane-<uid>", created 0700 and refused unless it is a folder of this
// user that only the user can enter. Connections from other users are
// refused (SO_PEERCRED). A lock dies with its process, so a crashed copy
// never blocks the next start; its stale socket is replaced.
//
// Threads: the listener answers on a thread of its own and calls
// on_second_launch there, one connection at a time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"

namespace corvane::platform {

inline constexpr const char* kSingleInstanceId = "com.corvane.windows.singleinstance.v1";

struct SecondLaunch {
  std::vector<std::string> args;
  std::string cwd;
};

class SingleInstance {
 public:
  enum class Role { kFirst, kSecond };

  // Takes the lock, or learns that another copy holds it. runtime_dir empty:
  // the folder described above. Errors: a runtime folder that cannot be made
  // or is not private, a lock file that cannot be opened.
  static Result<std::unique_ptr<SingleInstance>> Acquire(const std::string& id, const std::string& runtime_dir = "");

  ~SingleInstance();  // stops listening, removes the socket, drops the lock
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Role role() const { return role_; }

  // kFirst: starts answering later launches. Line length is capped (64 KiB);
  // a malformed line is answered "error" and ignored.
  Status Listen(std::function<void(SecondLaunch)> on_second_launch);

  // kSecond: hands the launch to the running copy, retrying while it is still
  // starting up (its socket not bound yet), for at most `patience`. Error
  // when no copy answered.
  Status Notify(const SecondLaunch& launch, std::chrono::milliseconds patience = std::chrono::seconds(5));

  // The runtime folder for a given id's files, made as described above.
  static Result<std::string> RuntimeDir();

 private:
  SingleInstance() = default;
  Role role_ = Role::kFirst;
  std::string lock_path_;
  std::string socket_path_;
  int lock_fd_ = -1;
  struct Listener;
  std::unique_ptr<Listener> listener_;
};

}  // namespace corvane::platform
