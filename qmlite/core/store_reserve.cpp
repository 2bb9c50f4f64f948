#include "qmlite/core/store_reserve.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace qmlite {
namespace {

thread_local bool t_putting = false;

constexpr int kProbeFrames = 128; // how often the WAL hook looks at free space
constexpr int64_t kLookMs = 100;  // how long a put trusts what it saw of the reserve
constexpr int64_t kReserveStep = 1 << 20;

std::string ReservePath(const std::string& dir) { return dir + "/reserve"; }

int64_t FreeBytes(const std::string& dir) {
  struct statvfs v {};
  if (statvfs(dir.c_str(), &v) != 0) return -1;
  return static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
}

int64_t SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Counts the reserves this process gave up, so that its puts look again
// at once.
std::atomic<int64_t> g_releases{0};

// Gives up a step of the reserve; true when that freed anything.  The
// reserve goes in steps, so a checkpoint the fill itself needed leaves the
// most of it to the drain.
bool Release(const std::string& path) {
  const int64_t size = SizeOf(path);
  if (size <= 0 || truncate(path.c_str(), std::max<int64_t>(0, size - kReserveStep)) != 0)
    return false;
  ++g_releases;
  return true;
}

int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// --- The VFS: the default one, with writes that may give the reserve up.

sqlite3_vfs* g_real = nullptr;

// SQLite writes each WAL frame as two writes, its 24-byte header and then
// the page.  The log file holds a header back and sends it with the page
// that follows it, in one system call: a frame is the unit of every commit,
// so this halves the calls of a small transaction.  A held header is
// written on its own before anything else is done to the file.
constexpr int kFrameHeader = 24;
constexpr int kMaxFrame = kFrameHeader + 65536; // SQLite's largest page

struct File {
  sqlite3_file base;  // pMethods: kMethods, or null when not open
  sqlite3_file* real; // the default VFS's file, right after this struct
  std::string dir;    // the queue manager's directory ("" for a temporary file)
  bool log = false;   // the WAL, where transactions write
  int64_t look_after = 0, releases_seen = 0;
  bool out = false;                       // the reserve was found out at the last look
  std::unique_ptr<unsigned char[]> frame; // the log's: a held header, then its page
  sqlite3_int64 held_at = -1;             // where the held header goes, or -1
  sqlite3_int64 header_at = -1;           // the log's last frame written since a sync, or -1
  bool durable = false;                   // the log's commit under way must reach the disk
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

// Whether a put must not write to this file: the reserve is out and cannot
// be put back yet.
bool PutRefused(File& f) {
  if (f.dir.empty()) return false;
  const int64_t now = SteadyMs(), releases = g_releases.load(std::memory_order_relaxed);
  if (now >= f.look_after || releases != f.releases_seen) {
    f.releases_seen = releases;
    f.out = SizeOf(ReservePath(f.dir)) < kReserveBytes && !EnsureReserve(f.dir);
    f.look_after = now + kLookMs;
  }
  return f.out;
}

// A put writes to the log; the database file is written by checkpoints,
// which must always be able to finish, since a log that cannot be copied
// into the database can never be reused and draining would need new room.
int WriteOut(File& file, const void* p, int n, sqlite3_int64 at) {
  const bool put = t_putting && file.log;
  if (put && PutRefused(file)) return SQLITE_FULL;
  int rc = file.real->pMethods->xWrite(file.real, p, n, at);
  if (rc == SQLITE_FULL && !put && !file.dir.empty() && Release(ReservePath(file.dir)))
    rc = file.real->pMethods->xWrite(file.real, p, n, at);
  return rc;
}

// After a commit whose sync failed: its frames are in the log, beyond what
// the wal-index shows, and SQLite rolls the commit back.  A recovery (the
// next open after every connection closed, or after a crash) reads the log
// itself and would take back a commit frame it finds whole, bringing back
// work the caller was told had failed.  The commit's frame is the last
// one written; a zeroed header has no valid salt, so recovery stops
// there, and the next writer overwrites the frames.  The disk has just
// failed a sync, so this is only the best it can do.
void Unmark(File& file, sqlite3_int64 commit_at) {
  static const unsigned char kZeros[kFrameHeader] = {};
  if (file.real->pMethods->xWrite(file.real, kZeros, kFrameHeader, commit_at) == SQLITE_OK)
    file.real->pMethods->xSync(file.real, SQLITE_SYNC_NORMAL);
}

// Writes a held header by itself: every call on the file but the write of
// the header's page does this first, and fails when it fails.
int WriteHeld(sqlite3_file* f) {
  File& file = *reinterpret_cast<File*>(f);
  if (file.held_at < 0) return SQLITE_OK;
  const sqlite3_int64 at = file.held_at;
  file.held_at = -1;
  return WriteOut(file, file.frame.get(), kFrameHeader, at);
}

int Close(sqlite3_file* f) {
  File* file = reinterpret_cast<File*>(f);
  const int held = WriteHeld(f);
  const int rc = file->real->pMethods ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
  file->~File();
  return held != SQLITE_OK ? held : rc;
}
int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
  if (const int rc = WriteHeld(f); rc != SQLITE_OK) return rc;
  return Real(f)->pMethods->xRead(Real(f), p, n, at);
}
// SQLite is C: an exception (the reserve's path needs memory) must not
// unwind through it, or it is left in the middle of a commit.
int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) try {
  File& file = *reinterpret_cast<File*>(f);
  if (file.held_at >= 0 && at == file.held_at + kFrameHeader && n <= kMaxFrame - kFrameHeader) {
    std::memcpy(file.frame.get() + kFrameHeader, p, static_cast<size_t>(n));
    const sqlite3_int64 start = file.held_at;
    file.held_at = -1;
    return WriteOut(file, file.frame.get(), kFrameHeader + n, start);
  }
  if (const int rc = WriteHeld(f); rc != SQLITE_OK) return rc;
  if (n == kFrameHeader && file.log) {
    file.header_at = at;
    if (file.frame) {
      std::memcpy(file.frame.get(), p, kFrameHeader);
      file.held_at = at;
      return SQLITE_OK;
    }
  }
  return WriteOut(file, p, n, at);
} catch (...) {
  return SQLITE_IOERR_NOMEM;
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (const int rc = WriteHeld(f); rc != SQLITE_OK) return rc;
  return Real(f)->pMethods->xTruncate(Real(f), size);
}
// SQLite syncs the log at a commit with SQLITE_SYNC_NORMAL, after the
// commit's frames and before the wal-index shows them; checkpoints (and a
// restarted log's header) sync with SQLITE_SYNC_FULL (Configure in
// store.cpp asks for it), which on Linux is the same fdatasync.  Only a
// sync with the commit's flags that follows a frame is a commit's: the
// two marks together never take a checkpoint's for one.
int Sync(sqlite3_file* f, int flags) {
  if (const int rc = WriteHeld(f); rc != SQLITE_OK) return rc;
  File& file = *reinterpret_cast<File*>(f);
  const sqlite3_int64 last_frame = file.header_at;
  file.header_at = -1;
  const bool commit = last_frame >= 0 && (flags & 0x0f) == SQLITE_SYNC_NORMAL;
  if (commit && !file.durable) return SQLITE_OK;
  const int rc = file.real->pMethods->xSync(file.real, flags);
  if (commit && rc != SQLITE_OK) Unmark(file, last_frame);
  return rc;
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  if (const int rc = WriteHeld(f); rc != SQLITE_OK) return rc;
  return Real(f)->pMethods->xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) {
  return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
  if (const int rc = WriteHeld(f); rc != SQLITE_OK) return rc;
  return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) {
  return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
// Growing the shared-memory index writes to its file too.
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p) {
  File& file = *reinterpret_cast<File*>(f);
  int rc = file.real->pMethods->xShmMap(file.real, region, size, extend, p);
  if (rc != SQLITE_OK && extend && !t_putting && !file.dir.empty() &&
      Release(ReservePath(file.dir)))
    rc = file.real->pMethods->xShmMap(file.real, region, size, extend, p);
  return rc;
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int del) { return Real(f)->pMethods->xShmUnmap(Real(f), del); }
int Fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** p) {
  return Real(f)->pMethods->xFetch(Real(f), at, n, p);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  return Real(f)->pMethods->xUnfetch(Real(f), at, p);
}

const sqlite3_io_methods kMethods = {
    3,
    Close,
    Read,
    Write,
    Truncate,
    Sync,
    FileSize,
    Lock,
    Unlock,
    CheckReservedLock,
    FileControl,
    SectorSize,
    DeviceCharacteristics,
    ShmMap,
    ShmLock,
    ShmBarrier,
    ShmUnmap,
    Fetch,
    Unfetch,
};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  File* file = new (f) File{};
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  if (const char* slash = name ? std::strrchr(name, '/') : nullptr) {
    try {
      file->dir.assign(name, static_cast<size_t>(slash - name));
    } catch (...) { // as in Write: nothing may unwind through SQLite
      file->~File();
      f->pMethods = nullptr;
      return SQLITE_NOMEM;
    }
  }
  file->log = (flags & SQLITE_OPEN_WAL) != 0;
  // Without the room frames are written in two calls, as SQLite makes them.
  if (file->log) file->frame.reset(new (std::nothrow) unsigned char[kMaxFrame]);
  const int rc = g_real->xOpen(g_real, name, file->real, flags, out_flags);
  if (file->real->pMethods == nullptr) {
    file->~File();
    f->pMethods = nullptr;
    return rc;
  }
  // Only the default VFS's version 3 files are wrapped whole.
  f->pMethods = &kMethods;
  return rc;
}

int Delete(sqlite3_vfs*, const char* name, int sync) { return g_real->xDelete(g_real, name, sync); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_real->xAccess(g_real, name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return g_real->xFullPathname(g_real, name, n, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return g_real->xDlOpen(g_real, name); }
void DlError(sqlite3_vfs*, int n, char* out) { g_real->xDlError(g_real, n, out); }
void (*DlSym(sqlite3_vfs*, void* h, const char* sym))(void) {
  return g_real->xDlSym(g_real, h, sym);
}
void DlClose(sqlite3_vfs*, void* h) { g_real->xDlClose(g_real, h); }
int Randomness(sqlite3_vfs*, int n, char* out) { return g_real->xRandomness(g_real, n, out); }
int Sleep(sqlite3_vfs*, int us) { return g_real->xSleep(g_real, us); }
int CurrentTime(sqlite3_vfs*, double* out) { return g_real->xCurrentTime(g_real, out); }
int LastError(sqlite3_vfs*, int n, char* out) { return g_real->xGetLastError(g_real, n, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return g_real->xCurrentTimeInt64(g_real, out);
}

sqlite3_vfs* Registered() {
  static sqlite3_vfs vfs = [] {
    g_real = sqlite3_vfs_find(nullptr);
    sqlite3_vfs v{};
    v.iVersion = 2;
    v.szOsFile = static_cast<int>(sizeof(File)) + g_real->szOsFile;
    v.mxPathname = g_real->mxPathname;
    v.zName = "qmlite-reserve";
    v.xOpen = Open;
    v.xDelete = Delete;
    v.xAccess = Access;
    v.xFullPathname = FullPathname;
    v.xDlOpen = DlOpen;
    v.xDlError = DlError;
    v.xDlSym = DlSym;
    v.xDlClose = DlClose;
    v.xRandomness = Randomness;
    v.xSleep = Sleep;
    v.xCurrentTime = CurrentTime;
    v.xGetLastError = LastError;
    v.xCurrentTimeInt64 = CurrentTimeInt64;
    return v;
  }();
  static const int registered = sqlite3_vfs_register(&vfs, 0);
  return registered == SQLITE_OK ? &vfs : nullptr;
}

// --- Checkpoints by free space.

struct Watch {
  std::string dir;
  int limit = INT_MAX; // frames: the autocheckpoint threshold
  int64_t frame_bytes = 0;
  int last = 0; // frames in the log after the previous commit
};

int64_t PragmaValue(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  int64_t v = 0;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    v = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return v;
}

int OnCommit(void* arg, sqlite3* db, const char* name, int frames) {
  Watch& w = *static_cast<Watch*>(arg);
  bool now = frames >= w.limit;
  if (!now && frames / kProbeFrames != w.last / kProbeFrames) {
    const int64_t free = FreeBytes(w.dir);
    now = free >= 0 && frames * w.frame_bytes * 2 > free;
  }
  w.last = frames;
  if (now) sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return SQLITE_OK;
}

} // namespace

const char* ReserveVfs() {
  sqlite3_vfs* v = Registered();
  return v ? v->zName : nullptr;
}

bool EnsureReserve(const std::string& dir) {
  const std::string path = ReservePath(dir);
  const int64_t have = SizeOf(path);
  if (have >= kReserveBytes) return true;
  const int64_t free = FreeBytes(dir);
  if (free < 0 || free < kReserveBytes - std::max<int64_t>(have, 0) + kReserveStep) return false;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  int rc = posix_fallocate(fd, 0, kReserveBytes);
  if (rc == EOPNOTSUPP || rc == EINVAL) { // a file system without it: real zeros
    static const char zeros[65536] = {};
    rc = 0;
    for (int64_t at = 0; rc == 0 && at < kReserveBytes; at += sizeof zeros)
      rc = pwrite(fd, zeros, sizeof zeros, at) == static_cast<ssize_t>(sizeof zeros) ? 0 : errno;
  }
  if (rc != 0 && ftruncate(fd, 0) != 0) rc = errno; // a part is no reserve
  close(fd);
  return rc == 0;
}

void* WatchSpace(sqlite3* db, const std::string& dir) {
  // The log and its index stay, whole, when the last connection closes, so
  // the next one reuses their room instead of needing new room.
  int persist = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  auto* w = new Watch{dir};
  const int64_t limit = PragmaValue(db, "PRAGMA wal_autocheckpoint");
  if (limit > 0 && limit < INT_MAX) w->limit = static_cast<int>(limit);
  w->frame_bytes = PragmaValue(db, "PRAGMA page_size") + 24;
  sqlite3_wal_hook(db, OnCommit, w);
  return w;
}

void EndSpaceWatch(void* watch) { delete static_cast<Watch*>(watch); }

DurableScope::DurableScope(sqlite3* db, bool durable) {
  if (!durable) return;
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK && log &&
      log->pMethods == &kMethods) {
    log_ = log;
    reinterpret_cast<File*>(log)->durable = true;
  } else {
    failed_ = true;
  }
}
DurableScope::~DurableScope() {
  if (log_) reinterpret_cast<File*>(log_)->durable = false;
}

PutScope::PutScope() : outer_(t_putting) { t_putting = true; }
PutScope::~PutScope() { t_putting = outer_; }

} // namespace qmlite
