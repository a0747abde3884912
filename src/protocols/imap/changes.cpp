// Flag changes, moving with its fallback chain, and permanent deletion.
#include <set>

#include "protocols/imap/client.h"
#include "protocols/imap/quote.h"
#include "protocols/imap/responses.h"

namespace corvane::protocols::imap {

Status IMAPClient::UIDStoreFlag(uint32_t uid, std::string_view flag, bool add) {
  return UIDBatchStoreFlag({uid}, flag, add);
}

Status IMAPClient::UIDBatchStoreFlag(const std::vector<uint32_t>& uids, std::string_view flag, bool add) {
  if (uids.empty()) return Ok();
  if (auto st = CheckFlag(flag); !st) return st;
  return Cmd("UID STORE " + FormatUIDSet(uids) + (add ? " +FLAGS.SILENT (" : " -FLAGS.SILENT (") + std::string(flag) +
             ")")
      .result;
}

Status IMAPClient::UIDMoveOrCopyDelete(uint32_t uid, std::string_view dest_server_name) {
  return UIDBatchMoveOrCopyDelete({uid}, dest_server_name);
}

Status IMAPClient::UIDBatchMoveOrCopyDelete(const std::vector<uint32_t>& uids, std::string_view dest_server_name) {
  if (uids.empty()) return Ok();
  // A name we must not send is our caller's fault, not a missing MOVE.
  if (auto st = CheckWireText(dest_server_name, "mailbox name"); !st) return st;
  std::string set = FormatUIDSet(uids);
  Command move("UID MOVE " + set + " ");
  move.String(dest_server_name, "mailbox name");
  if (Cmd(move).result) return Ok();
  // Without MOVE (RFC 6851): copy, mark deleted, expunge.
  Command copy("UID COPY " + set + " ");
  copy.String(dest_server_name, "mailbox name");
  if (auto st = Cmd(copy).result; !st) return st;
  if (auto st = Cmd("UID STORE " + set + " +FLAGS.SILENT (\\Deleted)").result; !st) return st;
  return ExpungeOrFallback(uids);
}

Status IMAPClient::ExpungeOrFallback(const std::vector<uint32_t>& uids) {
  Status uid_expunge = Cmd("UID EXPUNGE " + FormatUIDSet(uids)).result;
  if (uid_expunge) return Ok();
  // A plain EXPUNGE removes every \Deleted message of the folder, also those
  // another client flagged and has not expunged yet. It stands in for UID
  // EXPUNGE (RFC 4315) only on a server without UIDPLUS, and only while no
  // message but ours carries \Deleted; otherwise our flags stay set (the
  // messages disappear at the folder's next expunge) and the caller hears
  // why.
  Response caps = Cmd("CAPABILITY");
  if (!caps.result) return Fail(uid_expunge.error(), "uid expunge");
  if (HasCapability(caps.lines, caps.status, "UIDPLUS")) return Fail(uid_expunge.error(), "uid expunge");
  Response flagged = Cmd("UID SEARCH DELETED");
  if (!flagged.result) return Fail(flagged.result.error(), "search deleted messages before expunge");
  std::set<uint32_t> ours(uids.begin(), uids.end());
  size_t others = 0;
  for (uint32_t uid : ParseSearchUIDs(flagged.lines)) others += ours.contains(uid) ? 0 : 1;
  if (others > 0) {
    return Fail("expunge not sent: " + std::to_string(others) +
                " other message(s) in the folder carry \\Deleted and would be removed too; our \\Deleted flags stay set");
  }
  return Cmd("EXPUNGE").result;
}

Status IMAPClient::UIDDeletePermanent(const std::vector<uint32_t>& uids) {
  if (uids.empty()) return Ok();
  Response stored = Cmd("UID STORE " + FormatUIDSet(uids) + " +FLAGS.SILENT (\\Deleted)");
  if (!stored.result) return stored.result;
  return ExpungeOrFallback(uids);
}

Status IMAPClient::ExpungeAll() {
  auto uids = UIDSearchAll();
  if (!uids) return std::unexpected(uids.error());
  if (uids->empty()) return Ok();
  return UIDDeletePermanent(*uids);
}

}  // namespace corvane::protocols::imap
