/*
 * Makes one process per user the first copy and lets later ones pass their command line to it.
 * Acquire decides the role by a file lock; the first copy then calls Listen, which serves a Unix
 * socket on a thread of its own, and a second copy calls Notify. Each connection carries one JSON
 * line and gets one line back, "ok" or "error". The lock guards the socket path too: only its
 * holder may remove or bind that path.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <thread>

#include "common/json.h"
#include "os/user_folders.h"

namespace corvane::platform {
namespace {

constexpr size_t kMaxLine = 64 * 1024;
constexpr int kReadTimeoutMs = 2000;

// Reads errno, so it must be called before anything else can change it.
std::string SysError(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

// Reads up to a line feed (not kept) within the timeout and the cap.
Result<std::string> ReadLine(int fd, int timeout_ms) {
  std::string line;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, timeout_ms);
    if (n == 0) return Fail("no answer in time");
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SysError("poll"));
    }
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Fail(SysError("read"));
    }
    if (got == 0) return Fail("connection closed");
    line.append(buf, size_t(got));
    const size_t nl = line.find('\n');
    // Bytes after the line feed are dropped, which fits a protocol of one line each way per
    // connection.
    if (nl != std::string::npos) return line.substr(0, nl);
    if (line.size() > kMaxLine) return Fail("line too long");
  }
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a peer that has hung up into an error return; otherwise SIGPIPE could end
    // the process. A send may take only part of the data, hence the loop.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(size_t(n));
  }
  return true;
}

Result<sockaddr_un> SocketAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path needs room for its ending zero byte, so one exactly as long as sun_path is refused
  // too.
  if (path.size() >= sizeof(addr.sun_path)) return Fail("single instance: socket path too long: " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

// Missing keys leave their fields empty and unknown keys are ignored, but a known key of the wrong
// type fails the whole request.
Result<SecondLaunch> ParseLaunch(std::string_view line) {
  auto doc = ParseJson(line);
  if (!doc) return Fail(doc.error());
  if (!doc->is_object()) return Fail("not an object");
  SecondLaunch launch;
  if (auto it = doc->find("args"); it != doc->end()) {
    if (!it->is_array()) return Fail("args is not a list");
    for (const auto& a : *it) {
      if (!a.is_string()) return Fail("args holds a non-text value");
      launch.args.push_back(a.get<std::string>());
    }
  }
  if (auto it = doc->find("cwd"); it != doc->end()) {
    if (!it->is_string()) return Fail("cwd is not text");
    launch.cwd = it->get<std::string>();
  }
  return launch;
}

}  // namespace

// Owns the socket, the eventfd that stops the thread, and the thread. It is also destroyed half
// built when Listen fails, so its destructor checks each part.
struct SingleInstance::Listener {
  int socket_fd = -1;
  int stop_fd = -1;
  std::thread thread;

  ~Listener() {
    // The order matters: the write wakes Serve from its endless poll, the join waits for it to
    // leave, and only then are the descriptors closed, so the thread never polls a closed or
    // reused one. A request in progress is finished first, so on_launch must not wait for the
    // thread that runs this destructor.
    if (stop_fd >= 0) {
      uint64_t one = 1;
      (void)!::write(stop_fd, &one, sizeof one);
    }
    if (thread.joinable()) thread.join();
    if (socket_fd >= 0) ::close(socket_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  // Takes one connection at a time, so on_launch calls never overlap. They run on this thread, and
  // an exception leaving on_launch would terminate the process.
  void Serve(const std::function<void(SecondLaunch)>& on_launch) {
    for (;;) {
      pollfd fds[2] = {{socket_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        std::cerr << "single instance: " << SysError("poll") << '\n';
        return;
      }
      // Stop is looked at first: a connection that arrives together with it is not accepted.
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      int conn = ::accept4(socket_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      ucred cred{};
      socklen_t len = sizeof cred;
      // The kernel supplies the peer's user id, so the client can't choose it. Another user's
      // connection is closed without an answer.
      if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        ::close(conn);
        continue;
      }
      auto line = ReadLine(conn, kReadTimeoutMs);
      auto launch = line ? ParseLaunch(*line) : Result<SecondLaunch>(Fail(line.error()));
      if (!launch) {
        std::cerr << "single instance: ignored a malformed request: " << launch.error().Text() << '\n';
        (void)WriteAll(conn, "error\n");
        ::close(conn);
        continue;
      }
      // Answered once handled, so "ok" means the running copy has acted.
      on_launch(std::move(*launch));
      (void)WriteAll(conn, "ok\n");
      ::close(conn);
    }
  }
};

Result<std::string> SingleInstance::RuntimeDir() {
  std::string dir = os::GetEnv("XDG_RUNTIME_DIR");
  // A relative path is ignored like an unset one, and the folder under /tmp is used.
  if (!dir.empty() && dir.front() == '/') return dir;
  dir = "/tmp/corvane-" + std::to_string(::getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Fail(SysError(("single instance: mkdir " + dir).c_str()));
  struct stat st{};
  // lstat looks at the name itself, so a symbolic link fails the folder test even if it leads to a
  // proper folder. As for the mode, 0700 passes, while 0755 leaves 055 under the mask and is
  // refused.
  if (::lstat(dir.c_str(), &st) != 0) return Fail(SysError(("single instance: stat " + dir).c_str()));
  // Someone else's folder, or one others may enter, would let them take
  // the lock or answer in our place.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    return Fail("single instance: " + dir + " is not a private folder of this user");
  }
  return dir;
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::Acquire(const std::string& id, const std::string& runtime_dir) {
  std::string dir = runtime_dir;
  if (dir.empty()) {
    auto d = RuntimeDir();
    if (!d) return Fail(d.error());
    dir = *d;
  }
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->lock_path_ = dir + "/" + id + ".lock";
  self->socket_path_ = dir + "/" + id + ".sock";
  // The file's content is never used, only its lock. The kernel drops that lock when the holder's
  // descriptor is gone, even after a crash, so a leftover file doesn't block the next start.
  self->lock_fd_ = ::open(self->lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (self->lock_fd_ < 0) return Fail(SysError(("single instance: open " + self->lock_path_).c_str()));
  if (::flock(self->lock_fd_, LOCK_EX | LOCK_NB) == 0) {
    self->role_ = Role::kFirst;
  } else if (errno == EWOULDBLOCK) {
    self->role_ = Role::kSecond;
    ::close(self->lock_fd_);
    // Keeps the destructor from closing the same number again, which might by then belong to
    // another file.
    self->lock_fd_ = -1;
  } else {
    return Fail(SysError(("single instance: lock " + self->lock_path_).c_str()));
  }
  return self;
}

SingleInstance::~SingleInstance() {
  const bool listened = listener_ != nullptr;
  // The listener stops first, then the socket file goes, and the lock is released last. Were the
  // lock released earlier, a new first copy could bind the path and have its socket file removed
  // here. A copy that never listened leaves the file alone, since it may be another's.
  listener_.reset();
  if (listened) ::unlink(socket_path_.c_str());
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

Status SingleInstance::Listen(std::function<void(SecondLaunch)> on_second_launch) {
  if (role_ != Role::kFirst) return Fail("single instance: another copy is running");
  if (listener_ != nullptr) return Fail("single instance: already listening");
  auto addr = SocketAddress(socket_path_);
  if (!addr) return Fail(addr.error());
  // Until the thread has started, each early return lets this pointer close what was opened.
  auto l = std::make_unique<Listener>();
  l->socket_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  l->stop_fd = ::eventfd(0, EFD_CLOEXEC);
  if (l->socket_fd < 0 || l->stop_fd < 0) return Fail(SysError("single instance: socket"));
  // We hold the lock, so a socket left here belongs to a copy that ended.
  ::unlink(socket_path_.c_str());
  if (::bind(l->socket_fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    return Fail(SysError(("single instance: bind " + socket_path_).c_str()));
  }
  ::chmod(socket_path_.c_str(), 0600);
  if (::listen(l->socket_fd, 8) != 0) return Fail(SysError("single instance: listen"));
  // The Listener stays at the same heap address when the unique_ptr moves into listener_, so the
  // thread's raw pointer remains valid; the destructor's join keeps it so to the end.
  Listener* raw = l.get();
  l->thread = std::thread([raw, fn = std::move(on_second_launch)] { raw->Serve(fn); });
  listener_ = std::move(l);
  return Ok();
}

Status SingleInstance::Notify(const SecondLaunch& launch, std::chrono::milliseconds patience) {
  auto addr = SocketAddress(socket_path_);
  if (!addr) return Fail(addr.error());
  JsonWriter w;
  w.BeginObject().Key("args").BeginArray();
  for (const auto& a : launch.args) w.String(a);
  w.EndArray().Member("cwd", launch.cwd).EndObject();
  const std::string line = w.str() + "\n";

  // The deadline is checked after a failed connect, so even zero patience makes one try. With 200
  // ms and pauses of 50 ms there are about five.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::string last = "no answer";
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail(SysError("single instance: socket"));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) {
      // Only connecting is retried. Once connected, a failure is final, because the running copy
      // may already have acted and a repeat could launch twice. The reply comes after on_launch
      // returns, so a handler that takes longer than kReadTimeoutMs is reported as a failure.
      Result<std::string> reply = WriteAll(fd, line) ? ReadLine(fd, kReadTimeoutMs)
                                                      : Result<std::string>(Fail(SysError("send")));
      ::close(fd);
      if (reply && *reply == "ok") return Ok();
      return Fail("single instance: the running copy did not accept the launch: " +
                  (reply ? *reply : reply.error().Text()));
    }
    last = SysError("connect");
    ::close(fd);
    // Still starting: its socket is not bound yet.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return Fail("single instance: no running copy answered (" + last + ")");
}

}  // namespace corvane::platform
