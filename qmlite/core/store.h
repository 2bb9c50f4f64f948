// One queue manager's SQLite database: opening, schema and short
// transactions.  A Store belongs to one MQI connection (or one
// administrative command); SQLite's own locking lets many processes share
// the database file.  The storage module, qmlite/core/store*, is the only
// code that speaks SQL: the rest of qmlite calls the operations its
// headers offer (store_messages.h, store_objects.h, store_units.h,
// store_log.h, store_authority.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "mqi/mqi.h"

// The SQLite types, named only by the storage module (store*.cpp).
struct sqlite3;
struct sqlite3_stmt;

namespace qmlite {

struct QueueCache;   // store_objects.cpp
struct LogCache;     // store_log.cpp
struct StatusCounts; // store_status.cpp

// How many statements a Store keeps prepared (the Sql enum of store_sql.h).
inline constexpr int kStatements = 49;

struct Store {
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store(); // closes it, if still open

  sqlite3* db = nullptr;
  std::string qmgr; // the queue manager's name, unpadded
  std::string dir;  // its directory under the home
  std::array<sqlite3_stmt*, kStatements> stmts{};
  unsigned writes = 0;   // write transactions committed, for SpaceToGiveBack
  void* space = nullptr; // checkpoints by free space (store_reserve.h)
  // Queue definitions read in earlier transactions (QueueLoad), and a count
  // of this connection's changes to them: every insert, update or delete of
  // a definition and every rollback moves it on.
  QueueCache* queue_cache = nullptr;
  unsigned queue_changes = 0;
  // The same for queue-manager attributes (every set, every rollback): the
  // recovery log's settings and its next LSN are kept so (store_log.h).
  unsigned attr_changes = 0;
  // Transactions ended (committed or rolled back): while it holds still,
  // the one under way is the same.
  unsigned txn_ends = 0;
  LogCache* log_cache = nullptr;
  StatusCounts* status = nullptr; // the shared counts of status writes (store_status.h)
};

// Opens (creating when `create`) the database of `dir`.  Returns 0 or an MQRC.
MQLONG StoreOpen(Store& s, const std::string& dir, bool create);
void StoreClose(Store& s);

// Transactions.  Begin takes the write lock at once for calls that change
// rows, so two writers never deadlock on an upgrade.
MQLONG Begin(Store& s, bool write);
// Commits; a `durable` commit (persistent work) is on the disk before any
// other connection can see it.  On failure, also of that sync, SQLite has
// rolled the transaction back: nothing of it stands (SqlReason).
MQLONG Commit(Store& s, bool durable);
void Rollback(Store& s);

// How long a call waits for another connection's lock.
inline constexpr int kBusyTimeoutMs = 30000;

// Space (store_space.cpp).  ConfigureSpace sets the database up to give
// freed pages back and limits the write-ahead log to one log size;
// ConvertSmallStore brings a small database made before that into the
// mode.  Commit asks SpaceToGiveBack inside every 16th write transaction
// and StoreClose before closing; when true, GiveSpaceBack follows the
// commit.  CompactStore gives back all
// free space at once (converting the database if needed) and cuts the log
// to nothing; before/after are the bytes of the files.
MQLONG ConfigureSpace(Store& s);
void ConvertSmallStore(Store& s);
bool SpaceToGiveBack(Store& s);
void GiveSpaceBack(Store& s);
MQLONG CompactStore(Store& s, int64_t& before, int64_t& after);

// Queue-manager attributes stored as text in the qmgr table.
std::string AttrGet(Store& s, std::string_view key, std::string_view dflt = {});
MQLONG AttrSet(Store& s, std::string_view key, std::string_view value);

} // namespace qmlite
