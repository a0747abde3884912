// The page's message actions: read and star marks, archive, delete, move, the
// batch actions of a multi-selection, and label, note and reminder.
//
// Local first, server after: each writes the store at once and returns; the
// server change follows in the background and its errors are dropped (the
// next synchronisation reconciles). Marks go to the server at once through
// the engine's flag queue. Archive, delete and move become the delayed
// server change (RemoteChanges) and an undo entry holding the messages as
// they were, taken after the local move succeeded, so a failed move leaves
// no entry behind.
#include <utility>

#include "app/app.h"
#include "app/snooze.h"
#include "models/ids.h"

namespace corvane::app {
namespace {

namespace role = models::folder_role;

std::string SingleLabel(std::string_view action, const std::string& subject) {
  return std::string(action) + "「" + subject + "」";
}

// The account's first folder of the role ("archive" or "trash") in the
// store's order; without one "<account>::Archive" or "<account>::Trash", an
// identifier that need not exist (the engine then finds the server folder
// by the role).
std::string TargetFolder(const std::vector<models::MailFolder>& folders, const std::string& account_id,
                         const models::FolderRole& target_role) {
  for (const auto& f : folders) {
    if (f.AccountID == account_id && f.Role == target_role) return f.ID;
  }
  return models::ids::FolderID(account_id, target_role == role::kArchive ? "Archive" : "Trash");
}

// A mark of the page: its store column and its IMAP flag (RFC 3501 2.3.2).
struct Mark {
  Status (store::MailStore::*write)(const std::string&, bool);
  const char* imap_flag;
};
constexpr Mark kReadMark{&store::MailStore::UpdateMessageRead, "\\Seen"};
constexpr Mark kStarMark{&store::MailStore::UpdateMessageStarred, "\\Flagged"};

// The mark in the store at once, then through the engine's flag queue. An
// unknown id still runs the update (which changes nothing) and sends
// nothing to a server.
Status WriteMark(store::MailStore& store, services::SyncEngine* engine, const std::string& message_id,
                 const Mark& mark, bool on) {
  auto found = store.FetchMessageDetail(message_id);
  if (auto st = (store.*mark.write)(message_id, on); !st) return st;
  if (found && *found && engine) engine->SyncFlagRemote(**found, mark.imap_flag, on);
  return Ok();
}

std::vector<models::MailFolder> FoldersOrNone(store::MailStore& store) {
  return store.FetchFolders().value_or(std::vector<models::MailFolder>{});
}

RemoteChange MoveChange(const std::shared_ptr<services::SyncEngine>& engine,
                        const std::vector<models::MailMessage>& messages, const std::string& target_folder_id,
                        const models::FolderRole& target_role) {
  if (!engine) return {};
  return PerAccount(messages, [engine, target_folder_id, target_role](const std::vector<models::MailMessage>& group) {
    engine->PushRemoteMove(group, target_folder_id, target_role);
  });
}

RemoteChange DeleteChange(const std::shared_ptr<services::SyncEngine>& engine,
                          const std::vector<models::MailMessage>& messages) {
  if (!engine) return {};
  return PerAccount(messages,
                    [engine](const std::vector<models::MailMessage>& group) { engine->PushRemoteDelete(group); });
}

}  // namespace

Status App::ToggleRead(const std::string& message_id, bool read) {
  Attached now = current();
  if (!now.store) return Fail(ErrStoreNotOpen());
  if (auto st = WriteMark(*now.store, now.engine.get(), message_id, kReadMark, read); !st) return st;
  refreshTrayUnread();
  return Ok();
}

Status App::ToggleStar(const std::string& message_id, bool starred) {
  Attached now = current();
  if (!now.store) return Fail(ErrStoreNotOpen());
  return WriteMark(*now.store, now.engine.get(), message_id, kStarMark, starred);
}

Status App::ArchiveMessage(const std::string& message_id) {
  return moveOne(message_id, {"撤销归档", role::kArchive, std::nullopt});
}

Status App::DeleteMessage(const std::string& message_id) {
  // The engine moves it to the server's trash folder.
  return moveOne(message_id, {"撤销删除", role::kTrash, std::nullopt, true});
}

Status App::MoveMessage(const std::string& message_id, const std::string& target_folder_id,
                        const std::string& target_role) {
  // The page names a folder it lists; it is taken as given.
  return moveOne(message_id, {"撤销移动", target_role, target_folder_id});
}

Status App::moveOne(const std::string& message_id, const SingleMove& how) {
  Attached now = current();
  if (!now.store) return Fail(ErrStoreNotOpen());
  auto found = now.store->FetchMessageDetail(message_id);
  if (!found) return Fail(found.error());
  if (!*found) return Ok();  // unknown id: nothing to do
  models::MailMessage snapshot = std::move(**found);
  if (how.server_delete && snapshot.FolderRole == role::kTrash) {
    // Already in the trash: gone for good, at once and without undo.
    if (auto st = now.store->DeleteMessageHard(message_id); !st) return st;
    refreshTrayUnread();
    remote_.QueueNow(DeleteChange(now.engine, {snapshot}));
    return Ok();
  }
  const std::string target =
      how.folder_id ? *how.folder_id : TargetFolder(FoldersOrNone(*now.store), snapshot.AccountID, how.role);
  if (auto st = now.store->MoveMessageFolder(message_id, target, how.role); !st) return st;
  refreshTrayUnread();
  const uint64_t gen = remote_.Schedule(how.server_delete ? DeleteChange(now.engine, {snapshot})
                                                          : MoveChange(now.engine, {snapshot}, target, how.role));
  pushUndo(UndoEntry{SingleLabel(how.undo_action, snapshot.Subject), {std::move(snapshot)}, target, how.role, gen});
  return Ok();
}

Result<int64_t> App::BatchAction(const std::vector<std::string>& message_ids, const std::string& action) {
  Attached now = current();
  if (!now.store) return Fail(ErrStoreNotOpen());
  const bool archive = action == "archive";
  const bool remove = action == "delete";
  const bool flags = action == "read" || action == "unread" || action == "star";
  // An action that does nothing must not answer as if it had worked.
  if (!archive && !remove && !flags) return Fail("unknown batch action: \"" + action + "\"");
  if (message_ids.empty()) return int64_t{0};

  // Unknown ids and ids that cannot be read are skipped; the batch is what
  // was found, in the order given.
  std::vector<models::MailMessage> batch;
  for (const auto& id : message_ids) {
    auto found = now.store->FetchMessageDetail(id);
    if (found && *found) batch.push_back(std::move(**found));
  }
  const std::vector<models::MailFolder> folders = FoldersOrNone(*now.store);

  // There is no batch action that removes stars.
  const Mark& mark = action == "star" ? kStarMark : kReadMark;
  const bool mark_on = action != "unread";
  // Store errors are not reported: the answer counts messages found, not
  // changes made.
  for (const auto& m : batch) {
    if (flags) {
      (void)((*now.store).*mark.write)(m.ID, mark_on);
      if (now.engine) now.engine->SyncFlagRemote(m, mark.imap_flag, mark_on);
    } else if (remove && m.FolderRole == role::kTrash) {
      (void)now.store->DeleteMessageHard(m.ID);
    } else {
      const models::FolderRole target_role = remove ? role::kTrash : role::kArchive;
      (void)now.store->MoveMessageFolder(m.ID, TargetFolder(folders, m.AccountID, target_role), target_role);
    }
  }
  refreshTrayUnread();

  if (archive || remove) {
    // Every archive or delete batch has an entry of its own, an empty one
    // too; one that found nothing schedules nothing, so its undo cannot
    // cancel another action's waiting change.
    uint64_t gen = 0;
    if (!batch.empty()) {
      // By role: the engine finds each account's archive folder; a delete
      // removes for good what already lay in the trash and moves the rest.
      gen = remote_.Schedule(archive ? MoveChange(now.engine, batch, "", role::kArchive)
                                     : DeleteChange(now.engine, batch));
    }
    const int64_t count = static_cast<int64_t>(batch.size());
    pushUndo(UndoEntry{"撤销批量操作 (" + std::to_string(count) + " 封)", std::move(batch), "",
                       archive ? role::kArchive : role::kTrash, gen});
    return count;
  }
  return static_cast<int64_t>(batch.size());
}

Status App::UpdateMessageMeta(const std::string& message_id, const std::string& label, const std::string& note,
                              const std::string& snooze_until) {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  // The update itself changes no row for an unknown id; the user's label or
  // note must not be reported as kept when the message is gone.
  auto found = store->FetchMessageDetail(message_id);
  if (!found) return Fail(found.error());
  if (!*found) return Fail("未找到邮件: " + message_id);
  // Label, note and reminder are written together, empty ones included; a
  // reminder that does not read as a date and time clears it.
  return store->UpdateMessageMeta(message_id, label, note, ParseSnoozeUntil(snooze_until));
}

}  // namespace corvane::app
