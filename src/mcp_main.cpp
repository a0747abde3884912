// corvane-mcp: the Model Context Protocol server that AI assistants start as
// a child process. It takes no arguments, opens the same data directory as
// the desktop program (both may run at once), answers JSON-RPC requests one
// line at a time on standard input and output, and ends with status 0 at the
// end of its input. Standard output carries replies only; a start-up
// failure is one line on standard error and status 1.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>

#include "mcp/handler.h"
#include "mcp/serve.h"
#include "security/data_dir.h"
#include "security/vault.h"
#include "services/sync/engine.h"
#include "store/mail_store.h"

namespace {

// How long the end of input waits for the engine's background work (the
// flag pushes of mark_messages, the upload of a sent copy), which has limits
// of its own: a mark made just before the client left still reaches the
// server instead of being lost to the next synchronisation.
constexpr std::chrono::seconds kFinishBackgroundWork{45};

}  // namespace

int main() {
  using namespace corvane;
  // A client that closes its end must not kill the server in mid-write.
  std::signal(SIGPIPE, SIG_IGN);

  const std::string dir = security::ActiveDataDir();
  auto opened = store::MailStore::Open(dir);
  if (!opened) {
    std::fprintf(stderr, "corvane-mcp: failed to open store: %s\n", opened.error().Text().c_str());
    return 1;
  }
  std::shared_ptr<store::MailStore> store = std::move(*opened);
  auto vault = security::NewVault(dir);
  if (!vault) {
    std::fprintf(stderr, "corvane-mcp: failed to open vault: %s\n", vault.error().Text().c_str());
    return 1;
  }
  auto engine = services::NewSyncEngine(store, std::move(*vault), nullptr);
  if (!engine) {
    std::fprintf(stderr, "corvane-mcp: failed to start the sync engine: %s\n", engine.error().Text().c_str());
    return 1;
  }

  auto handler = mcp::NewMCPHandler(*store, **engine);
  mcp::Serve(*handler, STDIN_FILENO, STDOUT_FILENO);

  (void)(*engine)->WaitForBackgroundWork(kFinishBackgroundWork);
  (*engine)->Close();
  (void)store->Close();
  return 0;
}
