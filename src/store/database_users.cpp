#include "store/database_users.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

namespace corvane::store {

const Error& ErrDatabaseInUse() {
  static const Error err("另一个程序（例如 corvane-mcp）正在使用邮件数据库，请先退出它再试");
  return err;
}

Status CheckDatabaseUnused(const std::string& directory) {
  const std::string path = (std::filesystem::path(directory) / "corvane.db").string();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return Ok();

  sqlite3* db = nullptr;
  // No SQLITE_OPEN_CREATE: a file removed meanwhile is not made again.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    return Ok();
  }
  sqlite3_busy_timeout(db, 0);
  // The locking mode must be set before the first read of the file; the
  // exclusive transaction then asks for the lock without changing a byte.
  rc = sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;", nullptr, nullptr, nullptr);
  const int primary = rc & 0xff;
  sqlite3_close_v2(db);
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return Fail(ErrDatabaseInUse());
  return Ok();
}

}  // namespace corvane::store
