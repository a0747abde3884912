// Operations and hooks of the areas that have not landed yet. Each area's
// engineer moves its operations into ops_<area>.cpp and deletes its rows
// here: the name from kNotBuilt and the stand-in definitions below. The
// dispatcher never calls the stand-ins: it answers a name of kNotBuilt with
// NotBuiltError once the arguments are checked. A stand-in with an error
// result gives that error too, the others their zero value.
#include "app/not_built.h"

#include <string>

#include "app/app.h"

namespace corvane::app {
namespace {

constexpr std::string_view kNotBuilt[] = {
    // Accounts, folders and synchronisation
    "LoadDemoWorkspace",
    "ExitDemoWorkspace",
    "DetectProvider",
    "StartOAuthLogin",
    "TestAccountConnection",
    "SaveAccount",
    "DeleteAccount",
    "UpdateAccountMeta",
    "CreateFolder",
    "RenameFolder",
    "DeleteFolder",
    "EmptyTrash",
    "MarkAllRead",
    "SyncFolder",
    "LoadOlderMessages",
    "SyncAllAccounts",
    "SyncAccount",
};

}  // namespace

bool IsNotBuilt(std::string_view operation) {
  for (auto name : kNotBuilt) {
    if (name == operation) return true;
  }
  return false;
}

Error NotBuiltError(std::string_view operation) {
  return Error("operation not available yet: " + std::string(operation));
}

// ---- Accounts, folders and synchronisation (ops_accounts.cpp) ----
Status App::LoadDemoWorkspace() { return Fail(NotBuiltError("LoadDemoWorkspace")); }
Status App::ExitDemoWorkspace() { return Fail(NotBuiltError("ExitDemoWorkspace")); }
models::DetectedProvider App::DetectProvider(const std::string&) { return {}; }
Result<std::optional<models::OAuthTokenBundle>> App::StartOAuthLogin(const std::string&, const std::string&,
                                                                     const std::string&) {
  return Fail(NotBuiltError("StartOAuthLogin"));
}
Status App::TestAccountConnection(const models::MailAccount&, const std::string&, const std::string&) {
  return Fail(NotBuiltError("TestAccountConnection"));
}
Result<models::MailAccount> App::SaveAccount(const models::SaveAccountRequest&) {
  return Fail(NotBuiltError("SaveAccount"));
}
Status App::DeleteAccount(const std::string&) { return Fail(NotBuiltError("DeleteAccount")); }
Status App::UpdateAccountMeta(const std::string&, const std::string&, const std::string&, const std::string&) {
  return Fail(NotBuiltError("UpdateAccountMeta"));
}
Result<models::MailFolder> App::CreateFolder(const std::string&, const std::string&) {
  return Fail(NotBuiltError("CreateFolder"));
}
Status App::RenameFolder(const std::string&, const std::string&, const std::string&) {
  return Fail(NotBuiltError("RenameFolder"));
}
Status App::DeleteFolder(const std::string&, const std::string&) { return Fail(NotBuiltError("DeleteFolder")); }
Result<int64_t> App::EmptyTrash(const std::string&) { return Fail(NotBuiltError("EmptyTrash")); }
Result<int64_t> App::MarkAllRead(const std::string&, const std::string&, const std::string&) {
  return Fail(NotBuiltError("MarkAllRead"));
}
Result<int64_t> App::SyncFolder(const std::string&, const std::string&) { return Fail(NotBuiltError("SyncFolder")); }
Result<int64_t> App::LoadOlderMessages(const std::string&, const std::string&) {
  return Fail(NotBuiltError("LoadOlderMessages"));
}
Result<int64_t> App::SyncAllAccounts() { return Fail(NotBuiltError("SyncAllAccounts")); }
Result<int64_t> App::SyncAccount(const std::string&) { return Fail(NotBuiltError("SyncAccount")); }

}  // namespace corvane::app
