// The database schema and the step that brings an existing file up to date.
#pragma once

#include "common/error.h"
#include "store/sqlite/database.h"

namespace corvane::store {

// Creates what is missing (every statement is IF NOT EXISTS, so stored data
// stays) and adds the columns that older files lack. No version is stored.
Status Migrate(sqlite::Database& db);

}  // namespace corvane::store
