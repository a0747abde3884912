/*
 * Installs a SQLite VFS that forwards calls to the default one and counts, by thread, writes to
 * main database files and refused checkpoint locks. It is the default VFS while the object lives,
 * so watched connections are opened after it is made and closed before it goes. The file callbacks
 * report through g_watch; mu_ guards the counters and the hold state, and cv_ wakes the waiting
 * methods. HoldNextWrite, WaitUntilHeld and Release, called in that order, stop one writing thread
 * just before its bytes reach the file.
 */
#include "support/database_write_watch.h"

#include <cstddef>

namespace corvane::testing {
namespace {

// The file callbacks receive nothing but the file, so they find the watch here. There is one slot,
// hence one watch at a time.
DatabaseWriteWatch* g_watch = nullptr;

// The log's lock slots in the shared-memory file (SQLite's wal.c): 0 is the
// write lock, 1 the checkpoint lock, which every checkpoint takes
// exclusively first.
constexpr int kCheckpointLockSlot = 1;

// Our file: the methods below, then the real VFS's file.
struct WatchedFile {
  // This must stay the first member: SQLite passes around a sqlite3_file*, which the callbacks
  // cast back to WatchedFile*.
  sqlite3_file base;
  bool main_db;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(this) + kRealOffset); }
  // Rounded up to a multiple of 16 to keep the real file aligned behind ours: with 8 bytes for
  // base and 1 for the flag, (9 + 15) / 16 * 16 = 16.
  static constexpr size_t kRealOffset = (sizeof(sqlite3_file) + sizeof(bool) + 15) / 16 * 16;
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<WatchedFile*>(f)->real(); }
sqlite3_vfs* RealVFS(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

// The entries are positional and must keep the order of sqlite3_io_methods. Version 3 promises
// SQLite the shared-memory methods and xFetch and xUnfetch, so the real file has to have them as
// well.
const sqlite3_io_methods kMethods = {
    3,
    [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); },
    [](sqlite3_file* f, void* buf, int n, sqlite3_int64 off) { return Real(f)->pMethods->xRead(Real(f), buf, n, off); },
    [](sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
      // Reported before the real write, so a held thread has not yet changed the file. Journals
      // and the write-ahead log are not main_db; in WAL mode it is chiefly checkpoints that write
      // here.
      if (reinterpret_cast<WatchedFile*>(f)->main_db && g_watch != nullptr) g_watch->OnDatabaseWrite();
      return Real(f)->pMethods->xWrite(Real(f), buf, n, off);
    },
    [](sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); },
    [](sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); },
    [](sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); },
    [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xLock(Real(f), lock); },
    [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xUnlock(Real(f), lock); },
    [](sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); },
    [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
    [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
    [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
      return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
      const int rc = Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
      // Counts a busy answer to an exclusive request for exactly this slot. A refused write lock
      // (offset 0) or an unlock does not count, and SQLite gets the real result either way.
      if (rc == SQLITE_BUSY && offset == kCheckpointLockSlot && n == 1 &&
          flags == (SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE) && g_watch != nullptr) {
        g_watch->OnCheckpointRefused();
      }
      return rc;
    },
    [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); },
    [](sqlite3_file* f, int remove) { return Real(f)->pMethods->xShmUnmap(Real(f), remove); },
    [](sqlite3_file* f, sqlite3_int64 off, int n, void** out) {
      return Real(f)->pMethods->xFetch(Real(f), off, n, out);
    },
    [](sqlite3_file* f, sqlite3_int64 off, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), off, p); },
};

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  auto* w = reinterpret_cast<WatchedFile*>(file);
  w->main_db = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  int rc = RealVFS(vfs)->xOpen(RealVFS(vfs), name, w->real(), flags, out_flags);
  // Closed through us only when the real file wants closing.
  w->base.pMethods = w->real()->pMethods != nullptr ? &kMethods : nullptr;
  return rc;
}

}  // namespace

DatabaseWriteWatch::DatabaseWriteWatch() {
  real_ = sqlite3_vfs_find(nullptr);
  // The copy keeps values such as mxPathname. The functions are replaced below because the real
  // ones must be called with their own sqlite3_vfs, which RealVFS takes from pAppData.
  vfs_ = *real_;
  vfs_.iVersion = 2;  // no system-call overrides
  // SQLite allocates this many bytes per open file: with an offset of 16 and a real file of 120
  // bytes, 136.
  vfs_.szOsFile = static_cast<int>(WatchedFile::kRealOffset) + real_->szOsFile;
  vfs_.zName = "corvane-write-watch";
  vfs_.pAppData = real_;
  vfs_.pNext = nullptr;
  vfs_.xOpen = Open;
  vfs_.xDelete = [](sqlite3_vfs* v, const char* name, int sync) { return RealVFS(v)->xDelete(RealVFS(v), name, sync); };
  vfs_.xAccess = [](sqlite3_vfs* v, const char* name, int flags, int* out) {
    return RealVFS(v)->xAccess(RealVFS(v), name, flags, out);
  };
  vfs_.xFullPathname = [](sqlite3_vfs* v, const char* name, int n, char* out) {
    return RealVFS(v)->xFullPathname(RealVFS(v), name, n, out);
  };
  vfs_.xDlOpen = [](sqlite3_vfs* v, const char* name) { return RealVFS(v)->xDlOpen(RealVFS(v), name); };
  vfs_.xDlError = [](sqlite3_vfs* v, int n, char* out) { RealVFS(v)->xDlError(RealVFS(v), n, out); };
  vfs_.xDlSym = [](sqlite3_vfs* v, void* h, const char* sym) { return RealVFS(v)->xDlSym(RealVFS(v), h, sym); };
  vfs_.xDlClose = [](sqlite3_vfs* v, void* h) { RealVFS(v)->xDlClose(RealVFS(v), h); };
  vfs_.xRandomness = [](sqlite3_vfs* v, int n, char* out) { return RealVFS(v)->xRandomness(RealVFS(v), n, out); };
  vfs_.xSleep = [](sqlite3_vfs* v, int us) { return RealVFS(v)->xSleep(RealVFS(v), us); };
  vfs_.xCurrentTime = [](sqlite3_vfs* v, double* out) { return RealVFS(v)->xCurrentTime(RealVFS(v), out); };
  vfs_.xGetLastError = [](sqlite3_vfs* v, int n, char* out) { return RealVFS(v)->xGetLastError(RealVFS(v), n, out); };
  vfs_.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* out) {
    return RealVFS(v)->xCurrentTimeInt64(RealVFS(v), out);
  };
  // Set before registering, since from then on another thread may open a watched file.
  g_watch = this;
  sqlite3_vfs_register(&vfs_, 1);
}

DatabaseWriteWatch::~DatabaseWriteWatch() {
  // A thread may still be held inside a write, and its connection could not finish until it is let
  // go.
  Release();
  sqlite3_vfs_unregister(&vfs_);
  sqlite3_vfs_register(real_, 1);
  g_watch = nullptr;
}

void DatabaseWriteWatch::OnDatabaseWrite() {
  std::unique_lock guard(mu_);
  const auto self = std::this_thread::get_id();
  // Counted before any hold, so the totals already include a write that is being held.
  ++writes_[self];
  cv_.notify_all();
  if (hold_armed_ && self != hold_except_) {
    // Disarmed at once, so one write is held per HoldNextWrite. Other threads can go on writing,
    // because the wait below gives up mu_.
    hold_armed_ = false;
    holding_ = true;
    held_thread_ = self;
    cv_.notify_all();
    // cv_ is also signalled for counted writes and refused checkpoints, so a wake-up alone does
    // not mean release.
    cv_.wait(guard, [&] { return released_; });
    holding_ = false;
  }
}

void DatabaseWriteWatch::OnCheckpointRefused() {
  {
    std::lock_guard guard(mu_);
    ++checkpoints_refused_[std::this_thread::get_id()];
  }
  cv_.notify_all();
}

bool DatabaseWriteWatch::WaitForCheckpointsRefused(std::thread::id thread, int times,
                                                   std::chrono::milliseconds deadline) {
  std::unique_lock guard(mu_);
  // times is compared with the total since the watch was made: a thread already refused twice
  // satisfies a wait for 2 at once.
  return cv_.wait_for(guard, deadline, [&] {
    auto it = checkpoints_refused_.find(thread);
    return it != checkpoints_refused_.end() && it->second >= times;
  });
}

int DatabaseWriteWatch::WritesBy(std::thread::id thread) {
  std::lock_guard guard(mu_);
  auto it = writes_.find(thread);
  return it == writes_.end() ? 0 : it->second;
}

// The caller must hold mu_. With counts of 3 for thread A, 2 for B and 1 for C, the answer for A
// is 3.
int DatabaseWriteWatch::OthersLocked(std::thread::id thread) const {
  int n = 0;
  for (const auto& [id, count] : writes_) {
    if (id != thread) n += count;
  }
  return n;
}

int DatabaseWriteWatch::WritesByOthers(std::thread::id thread) {
  std::lock_guard guard(mu_);
  return OthersLocked(thread);
}

bool DatabaseWriteWatch::WaitForWritesByOthers(std::thread::id thread, int writes, std::chrono::milliseconds deadline) {
  std::unique_lock guard(mu_);
  // writes is a mark, such as an earlier result of WritesByOthers; with a mark of 4 the wait ends
  // at the fifth write.
  return cv_.wait_for(guard, deadline, [&] { return OthersLocked(thread) > writes; });
}

void DatabaseWriteWatch::HoldNextWrite(std::thread::id except) {
  std::lock_guard guard(mu_);
  hold_armed_ = true;
  // Writes by this thread pass freely. A test that also writes names itself here, since it could
  // not call Release while held.
  hold_except_ = except;
  // Takes back an earlier Release, which would otherwise let the next held thread straight
  // through.
  released_ = false;
}

bool DatabaseWriteWatch::WaitUntilHeld(std::chrono::milliseconds deadline) {
  std::unique_lock guard(mu_);
  return cv_.wait_for(guard, deadline, [&] { return holding_; });
}

void DatabaseWriteWatch::Release() {
  {
    std::lock_guard guard(mu_);
    // Disarming matters when no write has come yet: a later one is then not stopped with nobody
    // left to release it.
    hold_armed_ = false;
    released_ = true;
  }
  cv_.notify_all();
}

std::thread::id DatabaseWriteWatch::HeldThread() {
  std::lock_guard guard(mu_);
  // Still answers after Release, because the field changes only with the next hold.
  return held_thread_;
}

}  // namespace corvane::testing
