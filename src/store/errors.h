// The store's own errors; SQLite's errors pass through with SQLite's text.
#pragma once

#include "common/error.h"

namespace corvane::store {

// "数据库未打开": the operation reached a store that was closed.
const Error& ErrNotOpen();
// A lookup by identifier found no row.
const Error& ErrNoRows();

}  // namespace corvane::store
