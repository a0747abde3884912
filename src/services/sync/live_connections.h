// The IMAP connections that an engine has open, and the connection handle
// that its operations work with.
//
// IMAP commands take no context: once dialled, a client is bounded only by
// its per-step deadlines (35 s a command, 120 s a fetch). So that a caller's
// deadline, a cancelled watcher or the engine's shut-down still reaches a
// blocked command, every open connection is registered here with the
// context it was opened under; one watcher thread polls those contexts and
// force-closes a connection the moment its context ends (the command then
// fails at once with a closed-connection error). CloseAll force-closes
// every connection and refuses later ones, which is what lets the engine's
// shut-down finish within its bound.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "common/context.h"
#include "common/error.h"
#include "protocols/imap/client.h"

namespace corvane::services {

class LiveConnections {
 public:
  LiveConnections();
  ~LiveConnections();
  LiveConnections(const LiveConnections&) = delete;
  LiveConnections& operator=(const LiveConnections&) = delete;

  // Registers client until Remove; force-closed when ctx ends. After
  // CloseAll the client is force-closed at once and 0 is returned.
  uint64_t Add(const Context& ctx, std::shared_ptr<protocols::imap::IMAPClient> client);
  void Remove(uint64_t id);
  // Force-closes every registered client and every later one; stops the
  // watcher thread.
  void CloseAll();
  size_t Count();

 private:
  struct Entry {
    Context ctx;
    std::shared_ptr<protocols::imap::IMAPClient> client;
  };
  void watch();
  void wake();

  std::mutex mu_;
  bool closed_ = false;
  uint64_t next_id_ = 0;
  std::map<uint64_t, Entry> entries_;
  int wake_fd_ = -1;
  std::thread watcher_;
};

// A signed-in IMAP connection opened by the engine for one piece of work.
//
// The client is shared: another task may force-close it (the IDLE
// pre-emption of a Microsoft account, a stopped watcher, the engine's
// shut-down). Closing it, by whichever task and in whichever way, frees
// the account's Microsoft gate when this connection holds it. Dropping the
// handle closes the connection (LOGOUT) when nobody did.
class IMAPConnection {
 public:
  IMAPConnection(std::shared_ptr<protocols::imap::IMAPClient> client, std::shared_ptr<LiveConnections> live,
                 const Context& ctx);
  ~IMAPConnection();
  IMAPConnection(const IMAPConnection&) = delete;
  IMAPConnection& operator=(const IMAPConnection&) = delete;

  protocols::imap::IMAPClient* operator->() const { return client_.get(); }
  protocols::imap::IMAPClient& client() const { return *client_; }
  // For tables that let another task force-close this connection.
  const std::shared_ptr<protocols::imap::IMAPClient>& shared() const { return client_; }

  // LOGOUT and close. Later calls do nothing.
  Status Close();
  // Ends the connection without LOGOUT.
  void ForceClose();

 private:
  void unregister();

  std::shared_ptr<protocols::imap::IMAPClient> client_;
  std::shared_ptr<LiveConnections> live_;
  uint64_t id_ = 0;
  bool closed_ = false;
};

using IMAPConnectionPtr = std::unique_ptr<IMAPConnection>;

}  // namespace corvane::services
