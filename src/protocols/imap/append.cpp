// APPEND of one message with its flags.
#include "protocols/imap/client.h"
#include "protocols/imap/deadline_scope.h"
#include "protocols/imap/quote.h"

namespace corvane::protocols::imap {
Status IMAPClient::Append(std::string_view server_name, std::string_view flags, std::string_view message) {
  if (auto st = CheckFlagList(flags); !st) return st;
  Command cmd("APPEND ");
  cmd.String(server_name, "mailbox name").Raw(" (").Raw(flags).Raw(") ").Literal(message);
  if (cmd.error()) return Fail(*cmd.error());
  DeadlineScope deadline(*conn_, timeouts_.append);
  std::string tag = NextTag();
  // Only the message's own continuation has its own text; a literal name
  // before it gets the engine's.
  std::vector<std::string> handshake(cmd.chunks().size() - 1, "IMAP literal continuation refused: %s");
  handshake.back() = "APPEND 握手失败: %s";
  if (auto st = SendChunks(ctx_, tag, cmd, handshake); !st) return st;
  return ReadResponse(tag).result;
}

}  // namespace corvane::protocols::imap
