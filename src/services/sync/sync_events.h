// The payloads of the three engine events, built in one place so that every
// synchronisation sends the same keys.
//
//   "mail:sync-status"   accountId, status ("syncing", "error", "done"), error
//   "mail:synced"        accountId, newCount; the last event of a full
//                        synchronisation also carries reconciled
//   "mail:new-arrivals"  full synchronisation: accountName, accountEmail,
//                        count, latestSubject; quick inbox synchronisation:
//                        accountId, accountEmail, count, latestSubject
#pragma once

#include <cstdint>
#include <string>

#include "models/records.h"
#include "services/sync/events.h"

namespace corvane::services {

inline constexpr const char* kStatusSyncing = "syncing";
inline constexpr const char* kStatusError = "error";
inline constexpr const char* kStatusDone = "done";

EventPayload SyncStatusPayload(const std::string& account_id, const std::string& status,
                               const std::string& error_text = "");
// One stored chunk.
EventPayload ChunkSyncedPayload(const std::string& account_id, int64_t new_count);
// The end of a full synchronisation.
EventPayload RunSyncedPayload(const std::string& account_id, int64_t new_count, int64_t reconciled);
EventPayload FullSyncArrivalsPayload(const models::MailAccount& account, int64_t count,
                                     const std::string& latest_subject);
EventPayload QuickSyncArrivalsPayload(const models::MailAccount& account, int64_t count,
                                      const std::string& latest_subject);

}  // namespace corvane::services
