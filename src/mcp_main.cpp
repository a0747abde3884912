// corvane-mcp: the Model Context Protocol server that AI assistants start as
// a child process. It takes no arguments, opens the same data directory as
// the desktop program (both may run at once), answers JSON-RPC requests one
// line at a time on standard input and output, and ends with status 0 at the
// end of its input. Standard output carries replies only; standard error
// only the two start-up failures, which end it with status 1.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "mcp/handler.h"
#include "mcp/serve.h"
#include "security/data_dir.h"
#include "security/vault.h"
#include "store/mail_store.h"

int main() {
  // A client that closes its end must not kill the server in mid-write.
  std::signal(SIGPIPE, SIG_IGN);

  const std::string dir = corvane::security::ActiveDataDir();
  auto store = corvane::store::MailStore::Open(dir);
  if (!store) {
    std::fprintf(stderr, "corvane-mcp: failed to open store: %s\n", store.error().Text().c_str());
    return 1;
  }
  auto vault = corvane::security::NewVault(dir);
  if (!vault) {
    std::fprintf(stderr, "corvane-mcp: failed to open vault: %s\n", vault.error().Text().c_str());
    return 1;
  }

  auto handler = corvane::mcp::NewMCPHandler(**store);
  corvane::mcp::Serve(*handler, STDIN_FILENO, STDOUT_FILENO);

  (void)(*store)->Close();
  return 0;
}
