// The engine's account synchronisation and IDLE watchers, as App starts them.
// These three are the only places App calls them.
#include "app/app.h"

namespace corvane::app {

// The engine's IDLE watchers and its synchronisation of all accounts are not
// part of the engine yet; until they are, App starts no watcher and a
// synchronisation answers that it is not available.
void App::startWatchers(services::SyncEngine&) {}

void App::stopWatchers(services::SyncEngine&) {}

Result<int64_t> App::syncAll(services::SyncEngine&, const Context&) {
  return Fail("synchronisation is not available yet");
}

}  // namespace corvane::app
