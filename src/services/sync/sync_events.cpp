/*
 * Turns account data and counters into the key-value payloads of the engine's events. The
 * functions share no state and each returns a fresh payload, so they can be called in any order;
 * sending is left to the caller.
 */
#include "services/sync/sync_events.h"

namespace corvane::services {

EventPayload SyncStatusPayload(const std::string& account_id, const std::string& status,
                               const std::string& error_text) {
  return {{"accountId", account_id}, {"status", status}, {"error", error_text}};
}

EventPayload ChunkSyncedPayload(const std::string& account_id, int64_t new_count) {
  return {{"accountId", account_id}, {"newCount", new_count}};
}

EventPayload RunSyncedPayload(const std::string& account_id, int64_t new_count, int64_t reconciled) {
  return {{"accountId", account_id}, {"newCount", new_count}, {"reconciled", reconciled}};
}

// Names the account by accountName and carries no accountId; the quick form does the opposite. A
// listener serving both can count only on accountEmail, count and latestSubject.
EventPayload FullSyncArrivalsPayload(const models::MailAccount& account, int64_t count,
                                     const std::string& latest_subject) {
  return {{"accountName", account.DisplayName},
          {"accountEmail", account.EmailAddress},
          {"count", count},
          {"latestSubject", latest_subject}};
}

EventPayload QuickSyncArrivalsPayload(const models::MailAccount& account, int64_t count,
                                      const std::string& latest_subject) {
  return {{"accountId", account.ID},
          {"accountEmail", account.EmailAddress},
          {"count", count},
          {"latestSubject", latest_subject}};
}

}  // namespace corvane::services
