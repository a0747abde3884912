// Indexes that the list views, counts, contacts and the attachment catalogue
// need beyond the schema's own, so that they stay fast on stores of 100,000
// messages. They hold no data of their own and may be dropped at any time;
// opening a store creates the missing ones again.
#pragma once

#include "common/error.h"
#include "store/sqlite/database.h"

namespace corvane::store {

// The covering index of the attachment catalogue's message look-ups. The
// planner prefers the primary key's own unique index, which reads the whole
// row with its bodies, so the catalogue names this one.
inline constexpr const char* kCatalogIndex = "idx_messages_catalog";

Status CreateQueryIndexes(sqlite::Database& db);

}  // namespace corvane::store
