// The engine's account synchronisation and IDLE watchers, as App starts them.
// These three are the only places App calls them.
#include "app/app.h"

namespace corvane::app {

void App::startWatchers(services::SyncEngine& engine) { engine.StartIdleWatchers(); }

// Waits (within the engine's stop bound) until every watcher task has
// returned, so that none of them reaches a store closed after this.
void App::stopWatchers(services::SyncEngine& engine) { engine.StopIdleWatchers(); }

Result<int64_t> App::syncAll(services::SyncEngine& engine, const Context& ctx) {
  services::SyncAllResult done = engine.SyncAllAccounts(ctx);
  if (!done.status) return Fail(done.status.error());
  return done.stored;
}

Result<int64_t> App::syncAccount(services::SyncEngine&, const Context&, const models::MailAccount&) {
  return Fail("synchronisation is not available yet");
}

Result<int64_t> App::syncFolder(services::SyncEngine&, const Context&, const models::MailAccount&,
                                const models::MailFolder&) {
  return Fail("synchronisation is not available yet");
}

Result<int64_t> App::loadOlder(services::SyncEngine&, const Context&, const models::MailAccount&,
                               const models::MailFolder&) {
  return Fail("synchronisation is not available yet");
}

void App::stopWatcher(services::SyncEngine&, const std::string&) {}

}  // namespace corvane::app
