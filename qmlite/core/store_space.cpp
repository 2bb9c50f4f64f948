// Giving space back: the database is kept in incremental auto-vacuum mode,
// pages freed by gets are handed back to the file system a chunk at a time
// after the commits that find too many of them free, and the write-ahead
// log is cut back to its usual size after each checkpoint.
#include <sys/stat.h>

#include <string>

#include "qmlite/core/store_sql.h"

namespace qmlite {
namespace {

constexpr int kIncremental = 2; // PRAGMA auto_vacuum value
// Free pages are given back once they are more than a twentieth of the file.
constexpr int64_t kFreeShareDivisor = 20;
// At most 1024 pages per commit (4 MiB of 4 KiB pages, a few ms), so a
// drained queue shrinks over the calls that drain it, never in one pause.
// A fixed text: it runs after the caller's commit, where nothing may throw
// (a get would have removed its message and then reported a failure).
constexpr const char* kReclaimSql = "PRAGMA incremental_vacuum(1024)";
// A database this small converts as it is opened; a larger one converts
// with `qmlite compact`, since VACUUM copies the whole file.
constexpr int64_t kConvertOnOpenPages = 256;
// One log size: the WAL is checkpointed at 10000 pages (Configure) and cut
// back to that after a checkpoint.
constexpr const char* kWalLimit = "PRAGMA journal_size_limit=40960000";

int64_t PragmaInt(Store& s, const char* sql) {
  sqlite3_stmt* st = nullptr;
  int64_t v = -1;
  if (sqlite3_prepare_v2(s.db, sql, -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    v = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return v;
}

int64_t FileBytes(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// Rewrites the database in incremental mode.  VACUUM is one transaction:
// when it fails (another connection busy, the disk full) the database is
// as it was.
int Convert(Store& s) { return Exec(s, "PRAGMA auto_vacuum=INCREMENTAL; VACUUM"); }

} // namespace

MQLONG ConfigureSpace(Store& s) {
  // Recorded in a new database before its first table; an existing one
  // keeps its mode until it is converted.
  if (Exec(s, "PRAGMA auto_vacuum=INCREMENTAL") != SQLITE_OK || Exec(s, kWalLimit) != SQLITE_OK)
    return MQRC_Q_MGR_NOT_AVAILABLE;
  return MQRC_NONE;
}

void ConvertSmallStore(Store& s) {
  if (PragmaInt(s, "PRAGMA auto_vacuum") == kIncremental ||
      PragmaInt(s, "PRAGMA page_count") > kConvertOnOpenPages)
    return;
  // Not worth a wait: another connection at work leaves it to a later open.
  WaitWhenBusy(s.db, false);
  Convert(s);
  WaitWhenBusy(s.db, true);
}

bool SpaceToGiveBack(Store& s) {
  sqlite3_stmt* st = Stmt(s, Sql::FreePages);
  const int64_t free = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
  sqlite3_reset(st);
  if (free == 0) return false;
  st = Stmt(s, Sql::PageCount);
  const int64_t pages = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
  sqlite3_reset(st);
  return free * kFreeShareDivisor > pages;
}

void GiveSpaceBack(Store& s) {
  // Its own transaction after the caller's commit: a failure here costs
  // nothing but the space, and a busy database is left for a later call.
  WaitWhenBusy(s.db, false);
  if (Exec(s, "BEGIN IMMEDIATE") == SQLITE_OK) {
    if (Exec(s, kReclaimSql) != SQLITE_OK || Exec(s, "COMMIT") != SQLITE_OK) Exec(s, "ROLLBACK");
  }
  WaitWhenBusy(s.db, true);
}

MQLONG CompactStore(Store& s, int64_t& before, int64_t& after) {
  const std::string db = s.dir + "/qm.db", wal = db + "-wal";
  before = FileBytes(db) + FileBytes(wal);
  int rc = PragmaInt(s, "PRAGMA auto_vacuum") == kIncremental ? Exec(s, "PRAGMA incremental_vacuum")
                                                              : Convert(s);
  if (rc == SQLITE_OK) rc = Exec(s, "PRAGMA wal_checkpoint(TRUNCATE)");
  after = FileBytes(db) + FileBytes(wal);
  return SqlReason(rc);
}

} // namespace qmlite
