// The storage module's own view of SQLite: the statements a Store keeps
// prepared and the helpers that bind and read them.  Included only by
// qmlite/core/store*.cpp.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "qmlite/core/store.h"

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
  QueueDepth,
  Count
};

static_assert(static_cast<int>(Sql::Count) == kStatements);

// The statement, reset and with its bindings cleared.
sqlite3_stmt* Stmt(Store& s, Sql which);
// Prepares and runs a one-off statement (schema, administration).
int Exec(Store& s, const char* sql);

// Whether a statement that finds the database locked waits (up to
// kBusyTimeoutMs) for the other connection, or fails at once.
void WaitWhenBusy(sqlite3* db, bool wait);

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

// A statement prepared for one use and finalized however the use ends: one
// left behind by an exception (memory ran out while reading its rows)
// would keep the database from closing.
class OneOff {
public:
  OneOff(Store& s, const char* sql) : rc_(sqlite3_prepare_v2(s.db, sql, -1, &st_, nullptr)) {}
  ~OneOff() { sqlite3_finalize(st_); }
  OneOff(const OneOff&) = delete;
  OneOff& operator=(const OneOff&) = delete;
  operator sqlite3_stmt*() const { return st_; }
  int prepared() const { return rc_; } // SQLITE_OK, or why it could not be

private:
  sqlite3_stmt* st_ = nullptr;
  int rc_;
};

// Maps an SQLite failure to the reason an application sees.
MQLONG SqlReason(int rc);

// Queue definitions (store_objects.cpp): the table's columns and statements.
// Adds a column for every attribute the database lacks.
MQLONG EnsureQueueColumns(Store& s);
// Makes the depths table of a database from before it (store.cpp, kSchema).
MQLONG EnsureDepths(Store& s);

// Drops the cached queue definitions (StoreClose).
void EndQueueCache(Store& s);

// The text of a queue statement (Sql::QueueById ... QueueDepth).  Columns
// after the fixed ones (id, name, qtype, owner, depth) follow table order;
// QueueInsert binds name, qtype, owner as ?1..?3 and attribute k as ?4+k,
// QueueUpdate binds id as ?1 and attribute k as ?2+k.
const std::string& QueueSql(Sql which);

} // namespace qmlite
