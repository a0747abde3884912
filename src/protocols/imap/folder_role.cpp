/*
 * Maps a folder to a role in two passes, first by server flags and then by a table of known names,
 * and turns that role into a fixed Chinese label. A folder that neither pass recognises becomes
 * kCustom, which LocalizedFolderDisplay shows under its own decoded name.
 */
#include "protocols/imap/folder_role.h"

#include <utility>
#include <vector>

#include "common/strings.h"
#include "common/utf8.h"

namespace corvane::protocols::imap {
namespace fr = models::folder_role;

models::FolderRole ClassifyFolderRole(std::string_view flags, std::string_view decoded_name) {
  static const std::pair<const char*, const char*> kFlags[] = {
      {"\\inbox", fr::kInbox}, {"\\sent", fr::kSent},       {"\\drafts", fr::kDrafts}, {"\\trash", fr::kTrash},
      {"\\junk", fr::kJunk},   {"\\archive", fr::kArchive}, {"\\all", fr::kAllMail},
  };
  // This is a substring search in table order, so flags holding both "\sent" and "\trash" give
  // kSent. The entries are lower case, so the flags must be too.
  for (const auto& [flag, role] : kFlags) {
    if (flags.find(flag) != std::string_view::npos) return role;
  }
  std::string name = ToLower(TrimSpace(decoded_name));
  if (name == "inbox") return fr::kInbox;
  std::string_view rest = name;
  if (rest.starts_with("[gmail]/")) {
    // "[Gmail]/Sent Mail" is lower-cased and trimmed to "sent mail", which gives kSent. rest is a
    // view into name, so name must stay alive and unchanged.
    rest.remove_prefix(8);
  } else if (rest.starts_with("[google mail]/")) {
    rest.remove_prefix(14);
  } else if (rest.find_first_of("/.") != std::string_view::npos) {
    // A nested folder such as "Work/Sent" stops here, so it does not compete with the top-level
    // one.
    return fr::kCustom;
  }
  static const std::pair<const char*, std::vector<std::string_view>> kNames[] = {
      {fr::kTrash, {"bin", "trash", "deleted", "deleted items", "deleted messages", "废纸篓", "已删除", "ゴミ箱"}},
      {fr::kSent, {"sent", "sent mail", "sent items", "sent messages", "已发送", "发件箱", "送信済み", "送信済みメール"}},
      {fr::kDrafts, {"draft", "drafts", "草稿", "草稿箱", "下書き"}},
      {fr::kJunk, {"junk", "spam", "junk email", "junk e-mail", "垃圾邮件", "迷惑メール"}},
      {fr::kArchive, {"archive", "archives", "归档", "アーカイブ"}},
      {fr::kAllMail, {"all mail", "全部邮件", "所有邮件", "すべてのメール"}},
  };
  for (const auto& [role, names] : kNames) {
    for (std::string_view n : names) {
      if (rest == n) return role;
    }
  }
  return fr::kCustom;
}

std::string LocalizedFolderDisplay(const models::FolderRole& role, std::string_view decoded_name) {
  if (role == fr::kInbox) return "收件箱";
  if (role == fr::kSent) return "已发送";
  if (role == fr::kDrafts) return "草稿箱";
  if (role == fr::kTrash) return "废纸篓";
  if (role == fr::kJunk) return "垃圾邮件";
  if (role == fr::kAllMail) return "全部邮件";
  if (role == fr::kArchive) return "归档";
  return std::string(decoded_name);
}

}  // namespace corvane::protocols::imap
