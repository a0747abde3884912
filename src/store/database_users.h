// Whether another connection has a data directory's mail database open.
//
// Moving the data directory or restoring a backup replaces "corvane.db"
// under every connection that has it open. A second program (corvane-mcp)
// that still has it open would keep writing into its own write-ahead log,
// whose newest changes a copy of the file alone does not hold, and would
// then apply that log to the restored file. So the application asks this
// first, with its own store closed.
#pragma once

#include <string>

#include "common/error.h"

namespace corvane::store {

// "另一个程序（例如 corvane-mcp）正在使用邮件数据库，请先退出它再试"
const Error& ErrDatabaseInUse();

// ErrDatabaseInUse() while any other connection, of this process or another,
// has <directory>/corvane.db open; Ok when none has, or when there is no
// such file. A file that SQLite cannot read as a database is Ok too: nothing
// can have it open as one.
//
// How: a connection in WAL mode holds a shared lock on the database file for
// as long as it is open. A fresh connection in exclusive locking mode must
// take the exclusive lock on the file before it reads the log, which fails
// at once (no busy wait) while such a shared lock is held. The probe's
// connection closes again before this returns; like any last connection to
// close, it folds a log left behind by a crashed program into the file.
Status CheckDatabaseUnused(const std::string& directory);

}  // namespace corvane::store
