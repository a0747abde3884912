// The engine's account synchronisation and IDLE watchers, as App starts them.
// These are the only places App calls them.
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

Result<int64_t> App::syncAccount(services::SyncEngine& engine, const Context& ctx,
                                 const models::MailAccount& account) {
  return engine.SyncAccount(ctx, account);
}

Result<int64_t> App::syncFolder(services::SyncEngine& engine, const Context& ctx, const models::MailAccount& account,
                                const models::MailFolder& folder) {
  return engine.SyncSingleFolder(ctx, account, folder);
}

Result<int64_t> App::loadOlder(services::SyncEngine& engine, const Context& ctx, const models::MailAccount& account,
                               const models::MailFolder& folder) {
  return engine.LoadOlderMessages(ctx, account, folder);
}

// Waits (within the engine's stop bound) until that watcher's task has
// returned, so it writes nothing for an account being deleted.
void App::stopWatcher(services::SyncEngine& engine, const std::string& account_id) {
  engine.StopIdleWatcher(account_id);
}

}  // namespace corvane::app
