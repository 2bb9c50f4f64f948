// One queue manager's SQLite database: opening, schema, prepared statements
// and short transactions.  A Store belongs to one MQI connection (or one
// administrative command); SQLite's own locking lets many processes share
// the database file.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "mqi/mqi.h"

namespace qmlite {

// Every statement a Store runs more than once; each is prepared on first use
// and reused.  The texts live in store.cpp, in the same order.
enum class Sql : int {
  Begin,
  BeginImmediate,
  Commit,
  Rollback,
  AttrGet,
  AttrSet,
  QueueDepthAdd,
  QueueDelete,
  MsgInsert,
  MsgFirst,
  MsgAfterSame,
  MsgAfterLower,
  MsgAt,
  // The same three searches by one id, through that id's index; the other
  // ids still filter.  Ordered as MatchSql() picks them.
  MsgByMsgIdFirst,
  MsgByMsgIdAfterSame,
  MsgByMsgIdAfterLower,
  MsgByCorrelIdFirst,
  MsgByCorrelIdAfterSame,
  MsgByCorrelIdAfterLower,
  MsgByGroupIdFirst,
  MsgByGroupIdAfterSame,
  MsgByGroupIdAfterLower,
  MsgDelete,
  MsgSetGot,
  UowPutsCommit,
  UowGetsCommit,
  UowPutsBack,
  UowGetsBack,
  ConnInsert,
  ConnDelete,
  ConnList,
  ConnExists,
  OpenInsert,
  OpenDelete,
  OpenList,
  OpensOfConn,
  DataVersion,
  LogNext,
  LogInsert,
  LogTrim,
  MsgLogged,
  QueueNameOf,
  FreePages,
  PageCount,
  // Texts built from the queue attribute table (queue_attrs.cpp).
  QueueById,
  QueueByName,
  QueueInsert,
  QueueUpdate,
  Count
};

struct Store {
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store(); // closes it, if still open

  sqlite3* db = nullptr;
  std::string qmgr; // the queue manager's name, unpadded
  std::string dir;  // its directory under the home
  std::array<sqlite3_stmt*, static_cast<int>(Sql::Count)> stmts{};
  unsigned writes = 0;  // write transactions committed, for SpaceToGiveBack
  void* space = nullptr; // checkpoints by free space (reserve.h)
};

// Opens (creating when `create`) the database of `dir`.  Returns 0 or an MQRC.
MQLONG StoreOpen(Store& s, const std::string& dir, bool create);
void StoreClose(Store& s);

// The statement, reset and with its bindings cleared.
sqlite3_stmt* Stmt(Store& s, Sql which);
// Prepares and runs a one-off statement (schema, administration).
int Exec(Store& s, const char* sql);

// Transactions.  Begin takes the write lock at once for calls that change
// rows, so two writers never deadlock on an upgrade.
MQLONG Begin(Store& s, bool write);
// Commits; `durable` syncs the WAL before returning (persistent work).
// SqlReason of the commit's or the sync's failure.
MQLONG Commit(Store& s, bool durable);
void Rollback(Store& s);

// Binding helpers: 1-based parameter index.
void Bind(sqlite3_stmt* st, int i, int64_t v);
void Bind(sqlite3_stmt* st, int i, std::string_view v);
void BindBlob(sqlite3_stmt* st, int i, const void* p, size_t n);
void BindNull(sqlite3_stmt* st, int i);
std::string ColumnText(sqlite3_stmt* st, int i);
std::span<const unsigned char> ColumnBlob(sqlite3_stmt* st, int i);

// Runs a statement that returns no row; SQLITE_DONE or an SQLite code.
int StepDone(sqlite3_stmt* st);

// The search `plain` (MsgFirst, MsgAfterSame or MsgAfterLower) through the
// index of the id given: MsgId before CorrelId before GroupId, the most
// selective first.  `plain` itself when no id is given.
Sql MatchSql(Sql plain, bool msgid, bool correlid, bool groupid);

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

// Maps an SQLite failure to the reason an application sees.
MQLONG SqlReason(int rc);

// Queue-manager attributes stored as text in the qmgr table.
std::string AttrGet(Store& s, std::string_view key, std::string_view dflt = {});
MQLONG AttrSet(Store& s, std::string_view key, std::string_view value);

} // namespace qmlite
