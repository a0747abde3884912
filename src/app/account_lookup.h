// The lookups of the account, folder and synchronisation operations, and
// the deadline each engine call of theirs runs under.
//
// An account or folder is found by exact comparison of its id among all
// stored ones (a folder among the folders of every account: whether it
// belongs to the given account is not checked). A failed read of either
// list is returned unchanged.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "common/context.h"
#include "common/error.h"
#include "models/records.h"
#include "store/mail_store.h"

namespace corvane::app {

// Nothing when no stored account has this id.
Result<std::optional<models::MailAccount>> FindAccount(store::MailStore& store, const std::string& account_id);

struct AccountAndFolder {
  models::MailAccount account;
  models::MailFolder folder;
};
// "folder not found" when the account or the folder is absent (one text
// for both).
Result<AccountAndFolder> FindAccountAndFolder(store::MailStore& store, const std::string& account_id,
                                              const std::string& folder_id);

// A deadline of its own for one engine call, counted from now; it also ends
// when parent does (App's tasks stop at shut-down).
class CallDeadline {
 public:
  CallDeadline(const Context& parent, std::chrono::seconds limit) : made_(Context::WithTimeout(parent, limit)) {}
  ~CallDeadline() { made_.cancel(); }
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;
  const Context& ctx() const { return made_.ctx; }

 private:
  Context::WithCancelResult made_;
};

}  // namespace corvane::app
