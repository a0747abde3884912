// mark_messages: read, unread, star, unstar, archive or delete a list of
// messages. The flag actions change the store and then reach the server
// through the engine's background flag push, which goes on after the reply.
// Archive and delete move the message locally only (its UID becomes 0 until
// the next synchronisation): no server change, no undo, no delay.
#include "mcp/arguments.h"
#include "mcp/tools/tools.h"
#include "models/ids.h"

namespace corvane::mcp::detail {
namespace {

// The first folder of the account with the role, in store order, else the
// account's conventional one ("<account>::Archive", "<account>::Trash").
std::string TargetFolder(const std::vector<models::MailFolder>& folders, const std::string& account_id,
                         const std::string& role, const std::string& fallback_name) {
  for (const auto& f : folders) {
    if (f.AccountID == account_id && f.Role == role) return f.ID;
  }
  return models::ids::FolderID(account_id, fallback_name);
}

// The identifiers to work on: the non-empty texts of message_ids as given
// (duplicates stay), then message_id trimmed.
std::vector<std::string> MessageIDs(const Json& args) {
  std::vector<std::string> ids;
  if (auto it = args.find("message_ids"); it != args.end() && it->is_array()) {
    for (const auto& v : *it) {
      if (v.is_string() && !v.get_ref<const std::string&>().empty()) ids.push_back(v.get<std::string>());
    }
  }
  if (std::string one = trimmedArg(args, "message_id"); !one.empty()) ids.push_back(std::move(one));
  return ids;
}

}  // namespace

Result<std::string> toolMarkMessages(ToolEnv& env, const Context&, const Json& args) {
  const std::string action = trimmedArg(args, "action");
  const std::vector<std::string> ids = MessageIDs(args);
  if (ids.empty()) return Fail("请提供 message_ids");
  // Without the folder list the conventional folders are used.
  const std::vector<models::MailFolder> folders =
      env.store.FetchFolders().value_or(std::vector<models::MailFolder>{});

  int64_t updated = 0;
  for (const std::string& id : ids) {
    auto found = env.store.FetchMessageDetail(id);
    if (!found || !*found) continue;
    const models::MailMessage& m = **found;
    // Errors of the single changes are not reported: the count says what was handled.
    if (action == "read" || action == "unread") {
      const bool read = action == "read";
      (void)env.store.UpdateMessageRead(m.ID, read);
      env.engine.SyncFlagRemote(m, "\\Seen", read);
    } else if (action == "star" || action == "unstar") {
      const bool starred = action == "star";
      (void)env.store.UpdateMessageStarred(m.ID, starred);
      env.engine.SyncFlagRemote(m, "\\Flagged", starred);
    } else if (action == "archive") {
      (void)env.store.MoveMessageFolder(m.ID, TargetFolder(folders, m.AccountID, "archive", "Archive"),
                                        models::folder_role::kArchive);
    } else if (action == "delete") {
      // A message already in the trash is moved there again, never removed.
      (void)env.store.MoveMessageFolder(m.ID, TargetFolder(folders, m.AccountID, "trash", "Trash"),
                                        models::folder_role::kTrash);
    } else {
      return Fail("不支持的操作 action: " + action);
    }
    ++updated;
  }
  JsonWriter w;
  w.BeginObject().Member("action", action).Member("updated_count", updated).EndObject();
  return w.Take();
}

}  // namespace corvane::mcp::detail
