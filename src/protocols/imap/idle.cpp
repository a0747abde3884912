// IDLE (RFC 2177): waiting for news in the selected folder.
#include "common/strings.h"
#include "common/utf8.h"
#include "protocols/imap/client.h"
#include "protocols/imap/deadline_scope.h"

namespace corvane::protocols::imap {
namespace {

bool IsChangeLine(std::string_view line) {
  return ContainsFoldASCII(line, " EXISTS") || ContainsFoldASCII(line, " RECENT") || ContainsFoldASCII(line, " EXPUNGE");
}

}  // namespace

const Error& ErrIdleNotSupported() {
  static const Error err("服务器不支持 IDLE");
  return err;
}

Result<bool> IMAPClient::WaitIdle(const Context& ctx, Clock::duration timeout) {
  std::string tag = NextTag();
  std::string prefix = tag + " ";
  {
    DeadlineScope deadline(*conn_, timeouts_.idle_start);
    if (auto st = WriteRaw(tag + " IDLE\r\n"); !st) return std::unexpected(st.error());
    // The start is bounded by its own deadline, not by ctx: a context that
    // ends now still gets a clean IDLE and DONE, so the connection stays
    // usable.
    for (;;) {
      auto line = ReadLine();
      if (!line) return std::unexpected(line.error());
      if (line->starts_with("+")) break;
      if (line->starts_with(prefix)) {
        std::string status = ToUpper(TrimASCII(std::string_view(*line).substr(prefix.size())));
        if (status.starts_with("BAD") || status.starts_with("NO")) return Fail(ErrIdleNotSupported());
        return Fail("IDLE 意外结束: " + *line);
      }
    }
  }
  // Idle phase: the caller's context ends the wait at once (the socket wait
  // polls its descriptor), the timeout ends it at the deadline.
  bool changed = false;
  conn_->SetTimeout(timeout);
  for (;;) {
    auto line = ReadLineCtx(ctx);
    if (!line) break;
    if (IsChangeLine(*line)) {
      changed = true;
      break;
    }
    // The server ended IDLE itself (RFC 2177 allows it): no news will come,
    // and a DONE now would be a bad command whose answer never carries our
    // tag. An error, not "no change": the watcher then reconnects after its
    // back-off instead of re-entering IDLE at once, so a server that ends
    // every IDLE immediately is not hammered.
    if (line->starts_with(prefix)) {
      conn_->ClearDeadline();
      return Fail("IDLE 意外结束: " + *line);
    }
  }
  // DONE goes out whatever ended the wait, under the client's own context:
  // the caller's may have ended.
  DeadlineScope deadline(*conn_, timeouts_.idle_done);
  if (WriteRaw("DONE\r\n")) (void)ReadResponse(tag);
  return changed;
}

}  // namespace corvane::protocols::imap
