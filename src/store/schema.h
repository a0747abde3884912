// The database schema and the step that brings an existing file up to date.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "common/error.h"
#include "store/sqlite/database.h"

namespace corvane::store {

// Creates what is missing (every statement is IF NOT EXISTS, so stored data
// stays) and adds the columns that older files lack. No version is stored.
// The store's own indexes (beyond the schema's) are created here only in a
// file without mail, where that is instant: in a file with mail that lacks
// some (one from before they existed) each takes a read of every message,
// seconds at 100,000, and BuildMissingIndex builds them after opening.
// Until then every query that names one runs without it.
Status Migrate(sqlite::Database& db);

// An index of the schema's first version that one of the store's own
// indexes has made redundant: its columns lead that one's. Opening a file
// drops it once its successor is there.
struct SupersededIndex {
  const char* name;
  const char* sql;  // as the schema first made it
  const char* by;
};
std::span<const SupersededIndex> SupersededIndexes();

// How many of the store's own indexes the file lacks.
Result<int> CountMissingIndexes(sqlite::Database& db);

// Builds the first of the store's own indexes that the file lacks, in one
// statement (a transaction of its own: stopped half-way, nothing of it
// stays), with the superseded index it replaces dropped in the same
// transaction; answers its name, or nullopt when none is missing.
Result<std::optional<std::string>> BuildMissingIndex(sqlite::Database& db);

}  // namespace corvane::store
