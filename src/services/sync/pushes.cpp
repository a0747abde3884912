// Remote pushes of local changes: flags in batches, moves, deletions,
// restores and emptying the trash. Each unit of work (one account and
// server folder) takes one of the account's push places, opens its own
// connection and runs under its own limit on the engine's context.
#include <chrono>

#include "common/utf8.h"
#include "services/sync/engine.h"

namespace corvane::services {
namespace {

using std::chrono::milliseconds;

// Each limit covers a whole unit: the wait for a push place and the connecting use up the same
// time as the commands.
constexpr milliseconds kGroupLimit(35000);    // a batch of flags, a move, a deletion, emptying an account's trash
constexpr milliseconds kRestoreLimit(30000);  // one restored message
constexpr size_t kStoreSliceUIDs = 100;       // UIDs per STORE command

// A NO or BAD leaves the connection usable; anything else (a read or
// write error, a closed connection, a broken reply) does not.
bool ServerRefused(const Error& err) { return err.Text().starts_with("IMAP 错误: "); }

std::string Where(const PushGroup& g) { return g.source_name + " of " + g.account.EmailAddress; }

}  // namespace

// Reads the store once per push, so that grouping and name lookups work on one view. Without
// accounts the result is empty; a failed folder read still returns the accounts, but with no
// folders no group forms and no name resolves.
std::optional<PushInputs> SyncEngine::ReadPushInputs(const std::string& what) {
  auto accounts = store_->FetchAccounts();
  if (!accounts) {
    LogLine(what + ": read accounts: " + accounts.error().Text() + "; nothing pushed");
    return std::nullopt;
  }
  PushInputs in;
  in.accounts = std::move(*accounts);
  auto folders = store_->FetchFolders();
  if (folders) {
    in.folders = std::move(*folders);
  } else {
    LogLine(what + ": read folders: " + folders.error().Text());
  }
  return in;
}

// Runs work on a fresh connection and logs a failure, which goes no further: callers get no
// result. The limit's context is a child of the engine's, so shutting down ends the unit too.
void SyncEngine::RunPushUnit(const std::string& what, const models::MailAccount& account, milliseconds limit,
                             const std::function<Status(IMAPConnectionPtr& conn, const Context& ctx)>& work) {
  auto unit = Context::WithTimeout(tasks_.context(), limit);
  Status st = [&]() -> Status {
    // Taken before connecting, and declared before conn so that it is destroyed after it: the
    // place outlasts the connection it stands for.
    auto place = PushPlaces(account.ID)->Acquire(unit.ctx);
    if (!place) return Fail(place.error(), "wait for a push connection");
    auto conn = connectIMAP(unit.ctx, account);
    if (!conn) return Fail(conn.error());
    Status done = work(*conn, unit.ctx);
    // work may have swapped in another connection through the reference, so this closes whichever
    // handle is there now. A failed close does not change the result.
    if (*conn) (void)(**conn).Close();
    return done;
  }();
  // Read before unit.cancel(), which would end the context and make each failure look like a
  // timeout. An engine that is closing does not count as one either.
  bool timed_out = unit.ctx.Done() && !tasks_.context().Done();
  unit.cancel();
  if (!st) {
    LogLine(what + ": " + st.error().Text() +
            (timed_out ? " (time limit of " + std::to_string(limit.count() / 1000) + " s reached)" : ""));
  }
}

// Selects the group's folder and checks that its stored UIDs still hold; each new connection needs
// this before its first UID command.
Status SyncEngine::SelectForUIDs(IMAPConnection& conn, const PushGroup& group) {
  if (auto st = conn->Select(group.source_name); !st) return Fail(st.error(), "select " + group.source_name);
  // UIDs are only meaningful under the UIDVALIDITY they were read with
  // (RFC 3501 section 2.3.1.1): after a change they name other messages.
  uint32_t server = conn->LastUIDValidity();
  auto stored = store_->GetFolderUIDValidity(group.folder_id);
  if (!stored) return Fail(stored.error(), "read stored UIDVALIDITY of " + group.folder_id);
  // A 0 on either side leaves nothing to compare, and the check passes. Stored 5 against 7 from
  // the server refuses the group.
  if (*stored != 0 && server != 0 && *stored != server) {
    return Fail("UIDVALIDITY of " + group.source_name + " changed from " + std::to_string(*stored) + " to " +
                std::to_string(server) + "; the stored UIDs name other messages now, nothing sent");
  }
  return Ok();
}

// Sends the group's UIDs slice by slice. A refused slice does not stop the later ones, and the
// first error is the one returned, with a count of the UIDs that failed.
Status SyncEngine::StoreFlagsOfGroup(IMAPConnectionPtr& conn, const Context& ctx, const PushGroup& group,
                                     const std::string& flag, bool value) {
  if (auto st = SelectForUIDs(*conn, group); !st) return st;
  auto slices = SliceUIDs(group.uids, kStoreSliceUIDs);
  bool reconnected = false;
  size_t failed = 0;
  std::optional<Error> first_error;
  for (size_t i = 0; i < slices.size(); ++i) {
    Status st = (*conn)->UIDBatchStoreFlag(slices[i], flag, value);
    if (st) continue;
    // A connection that broke mid-way gets one new connection for the
    // slices that are left; a refusal is the server's answer and stands.
    if (!reconnected && !ServerRefused(st.error()) && !ctx.Done()) {
      // ServerRefused goes by the start of the error text, so a change to that wording in the IMAP
      // client would make refusals reconnect as well. One reconnection is allowed for the whole
      // group, not for each slice.
      reconnected = true;
      conn->ForceClose();  // frees a Microsoft gate for the new connection
      auto again = connectIMAP(ctx, group.account);
      if (again) {
        // conn refers to RunPushUnit's handle, so the new connection is also the one closed there.
        // It has no folder selected yet, hence the second SelectForUIDs.
        conn = std::move(*again);
        if (auto sel = SelectForUIDs(*conn, group); sel) {
          // Offsets the loop's ++i so that the broken slice is sent again. At i = 0 the unsigned
          // value wraps and ++i brings it back to 0. Storing a flag value twice has the same
          // effect as once, should the server have applied the slice already.
          --i;
          continue;
        } else {
          st = sel;
        }
      } else {
        st = Fail(again.error(), "reconnect");
      }
    }
    // Counts whole slices: of 250 UIDs with only the second slice refused, the error says 100 of
    // 250.
    failed += slices[i].size();
    if (!first_error) first_error = st.error();
  }
  if (!first_error) return Ok();
  return Fail(*first_error, std::to_string(failed) + " of " + std::to_string(group.uids.size()) + " UID(s) not stored");
}

std::optional<PlannedPush> SyncEngine::PlanPush(const std::string& what,
                                                const std::vector<models::MailMessage>& messages, bool by_role) {
  if (messages.empty()) return std::nullopt;
  auto in = ReadPushInputs(what);
  if (!in) return std::nullopt;
  PlannedPush planned{std::move(*in), {}};
  planned.plan = GroupForPush(messages, planned.in, by_role);
  for (const auto& why : planned.plan.skipped) LogLine(what + ": " + why);
  return planned;
}

void SyncEngine::MoveGroup(const PushGroup& g, const std::string& target, const std::string& target_text) {
  RunPushUnit("move " + std::to_string(g.uids.size()) + " message(s) from " + Where(g) + " to " + target_text,
              g.account, kGroupLimit, [&](IMAPConnectionPtr& conn, const Context&) -> Status {
                if (auto st = SelectForUIDs(*conn, g); !st) return st;
                return (*conn)->UIDBatchMoveOrCopyDelete(g.uids, target);
              });
}

void SyncEngine::PushRemoteBatchFlags(const std::vector<models::MailMessage>& messages, const std::string& flag,
                                      bool value) {
  auto planned = PlanPush("flag push", messages, false);
  if (!planned) return;
  for (const auto& g : planned->plan.groups) {
    RunPushUnit(
        (value ? "set " : "clear ") + flag + " on " + std::to_string(g.uids.size()) + " message(s) in " + Where(g),
        g.account, kGroupLimit,
        [&](IMAPConnectionPtr& conn, const Context& ctx) { return StoreFlagsOfGroup(conn, ctx, g, flag, value); });
  }
}

void SyncEngine::PushRemoteMove(const std::vector<models::MailMessage>& messages, const std::string& target_folder_id,
                                const models::FolderRole& target_role) {
  auto planned = PlanPush("move push", messages, false);
  if (!planned) return;
  for (const auto& g : planned->plan.groups) {
    // Resolved for each group because a role can name a different folder in each account, and a
    // folder ID fits only the account that owns it.
    std::string target = ResolveFolderName(planned->in, g.account.ID, target_folder_id, target_role);
    if (target.empty()) {
      LogLine("move push: no folder of " + g.account.EmailAddress + " for target " + target_folder_id + " (role " +
              target_role + "); " + std::to_string(g.uids.size()) + " message(s) in " + g.source_name + " stay");
      continue;
    }
    if (EqualFoldASCII(target, g.source_name)) continue;  // already there on the server
    MoveGroup(g, target, target);
  }
}

void SyncEngine::PushRemoteDelete(const std::vector<models::MailMessage>& messages) {
  // Grouped by role as well, since the messages' own role can decide between erasing and moving:
  // one folder may give two groups.
  auto planned = PlanPush("delete push", messages, true);
  if (!planned) return;
  for (const auto& g : planned->plan.groups) {
    const models::MailFolder* trash = planned->in.RoleFolder(g.account.ID, models::folder_role::kTrash);
    // The name is compared too, because a message whose role is not trash may still sit in the
    // trash folder, where moving it to the trash would change nothing.
    bool in_trash = g.role == models::folder_role::kTrash || (trash && EqualFoldASCII(trash->IMAPName, g.source_name));
    if (in_trash) {
      RunPushUnit("delete " + std::to_string(g.uids.size()) + " message(s) for good in " + Where(g), g.account,
                  kGroupLimit, [&](IMAPConnectionPtr& conn, const Context&) -> Status {
                    if (auto st = SelectForUIDs(*conn, g); !st) return st;
                    return (*conn)->UIDDeletePermanent(g.uids);
                  });
    } else if (trash && !trash->IMAPName.empty()) {
      MoveGroup(g, trash->IMAPName, "the trash");
    } else {
      LogLine("delete push: " + g.account.EmailAddress + " has no trash folder; " + std::to_string(g.uids.size()) +
              " message(s) stay in " + g.source_name + " on the server");
    }
  }
}

// The message records' own folders are the targets here, and the current folder is the source.
// Each message gets its own unit and connection.
void SyncEngine::PushRemoteRestore(const std::vector<models::MailMessage>& messages,
                                   const std::string& current_folder_id, const models::FolderRole& current_role) {
  if (messages.empty()) return;
  auto in = ReadPushInputs("restore push");
  if (!in) return;
  for (const auto& m : messages) {
    if (m.MessageIDHeader.empty() || m.UID == 0) continue;
    const models::MailAccount* account = in->Account(m.AccountID);
    if (account == nullptr || account->IsDemo) continue;
    std::string source = ResolveFolderName(*in, m.AccountID, current_folder_id, current_role);
    std::string target = ResolveFolderName(*in, m.AccountID, m.FolderID, m.FolderRole);
    if (source.empty() || target.empty() || EqualFoldASCII(source, target)) continue;
    // Found by its Message-ID: the server gave it a new UID where it is now.
    RunPushUnit("restore " + m.MessageIDHeader + " from " + source + " to " + target + " of " + account->EmailAddress,
                *account, kRestoreLimit, [&](IMAPConnectionPtr& conn, const Context&) -> Status {
                  if (auto st = (*conn)->Select(source); !st) return Fail(st.error(), "select " + source);
                  auto found = (*conn)->UIDSearchHeader("Message-ID", m.MessageIDHeader);
                  if (!found) return Fail(found.error(), "search");
                  if (found->empty()) return Ok();
                  return (*conn)->UIDBatchMoveOrCopyDelete(*found, target);
                });
  }
}

// An empty account_id covers all enabled accounts that are not demo accounts. Junk is emptied
// along with the trash, on one connection and under one limit.
void SyncEngine::PushRemoteEmptyTrash(const std::string& account_id) {
  auto in = ReadPushInputs("empty trash push");
  if (!in) return;
  for (const auto& account : in->accounts) {
    if (!account.IsEnabled || account.IsDemo || (!account_id.empty() && account.ID != account_id)) continue;
    std::vector<std::string> names;
    for (const auto& f : in->folders) {
      if (f.AccountID != account.ID || f.IMAPName.empty()) continue;
      if (f.Role == models::folder_role::kTrash || f.Role == models::folder_role::kJunk) names.push_back(f.IMAPName);
    }
    if (names.empty()) continue;
    RunPushUnit("empty trash and junk of " + account.EmailAddress, account, kGroupLimit,
                [&](IMAPConnectionPtr& conn, const Context&) -> Status {
                  std::optional<Error> first;
                  for (const auto& name : names) {
                    // ExpungeAll works on the selected folder, so it runs only after a successful
                    // Select. A folder that fails does not keep the next from being tried; the
                    // first error is reported with its folder's name.
                    Status st = (*conn)->Select(name);
                    if (st) st = (*conn)->ExpungeAll();
                    if (!st && !first) first = Error::Wrap(st.error(), name);
                  }
                  if (first) return Fail(*first);
                  return Ok();
                });
  }
}

}  // namespace corvane::services
