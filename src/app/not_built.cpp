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
    // Synchronisation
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

// ---- Synchronisation (ops_sync.cpp) ----
Result<int64_t> App::SyncFolder(const std::string&, const std::string&) { return Fail(NotBuiltError("SyncFolder")); }
Result<int64_t> App::LoadOlderMessages(const std::string&, const std::string&) {
  return Fail(NotBuiltError("LoadOlderMessages"));
}
Result<int64_t> App::SyncAllAccounts() { return Fail(NotBuiltError("SyncAllAccounts")); }
Result<int64_t> App::SyncAccount(const std::string&) { return Fail(NotBuiltError("SyncAccount")); }

}  // namespace corvane::app
