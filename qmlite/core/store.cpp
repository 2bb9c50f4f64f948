#include "qmlite/core/store_sql.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "qmlite/core/queue_attrs.h"
#include "qmlite/core/store_log.h"
#include "qmlite/core/store_reserve.h"
#include "qmlite/core/store_status.h"

namespace qmlite {
namespace {

// An id of 24 zero bytes (none) never selects: a get matches only ids that
// are given.  The id indexes leave such rows out, so a put of a message
// without a CorrelId or GroupId writes nothing to those indexes.
#define ZERO_ID "x'000000000000000000000000000000000000000000000000'"

// Message rows: state 0 is available, 1 put in a unit of work (invisible),
// 2 got in a unit of work (hidden).  prio_key = 9 - priority, so queue order
// (priority descending, then arrival) is one ascending index, and so is each
// id index for the messages with that id (the row id ends every entry).
// md keeps the whole MQMD as stored and props the message properties, both
// unparsed.
// A queue's depth is its depth column plus its row in depths, if any:
// every put and every get, in a unit or not, moves that narrow row at
// once (a backout moves it back), where a change of the column would
// rewrite the queue's row of every attribute, and counting a unit's rows
// would cost every call of the unit more than the one before.  The column
// keeps what a database made before depths held, and the depth recounted
// at a start.
const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS qmgr(attr TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS queues(
  id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL, qtype INTEGER NOT NULL,
  owner INTEGER NOT NULL DEFAULT 0, depth INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS msgs(
  id INTEGER PRIMARY KEY, qid INTEGER NOT NULL, state INTEGER NOT NULL,
  conn INTEGER NOT NULL DEFAULT 0, prio_key INTEGER NOT NULL,
  persistent INTEGER NOT NULL, expires INTEGER, backout INTEGER NOT NULL DEFAULT 0,
  msgid BLOB NOT NULL, correlid BLOB NOT NULL, groupid BLOB NOT NULL,
  put_ms INTEGER NOT NULL, md BLOB NOT NULL, props BLOB, data BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS msgs_order ON msgs(qid, state, prio_key, id);
DROP INDEX IF EXISTS msgs_uow;
CREATE TABLE IF NOT EXISTS opens(
  id INTEGER PRIMARY KEY, conn INTEGER NOT NULL, qid INTEGER NOT NULL,
  options INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS users(name TEXT PRIMARY KEY, password TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS authrecs(
  principal TEXT NOT NULL, objtype TEXT NOT NULL, profile TEXT NOT NULL,
  auth INTEGER NOT NULL, PRIMARY KEY(principal, objtype, profile));
CREATE TABLE IF NOT EXISTS log(
  lsn INTEGER PRIMARY KEY, size INTEGER NOT NULL, type INTEGER NOT NULL,
  tran INTEGER NOT NULL, qid INTEGER NOT NULL, qname TEXT NOT NULL,
  prev INTEGER NOT NULL, data BLOB NOT NULL);
)";

// The id indexes a get by MsgId, CorrelId or GroupId reads (MSG_BY below).
// A database made before them gains them when it is opened: building them
// reads the message table once.
#define MATCH_INDEX(column)                                                                        \
  "CREATE INDEX IF NOT EXISTS msgs_" column " ON msgs(qid, " column                                \
  ", prio_key) WHERE state=0 AND " column "<>" ZERO_ID ";"
const char* const kMatchIndexes =
    MATCH_INDEX("msgid") MATCH_INDEX("correlid") MATCH_INDEX("groupid");

#define MSG_COLUMNS                                                                                \
  "id, prio_key, persistent, expires, backout, put_ms, md, length(data), data, props"
#define MSG_MATCH                                                                                  \
  "(?4 IS NULL OR msgid=?4) AND (?5 IS NULL OR correlid=?5) AND (?6 IS NULL OR groupid=?6)"

// First, after-same and after-lower through the index of one id: the index
// holds the messages with that id in queue order, so each search reads only
// them and stops at the first that is available.
#define MSG_BY_WHERE(column, param)                                                                \
  "SELECT " MSG_COLUMNS " FROM msgs INDEXED BY msgs_" column " WHERE qid=?1 AND " column "=" param \
  " AND state=0 AND " column "<>" ZERO_ID " AND " MSG_MATCH
#define MSG_BY(column, param)                                                                      \
  MSG_BY_WHERE(column, param)                                                                      \
  " ORDER BY prio_key, id", MSG_BY_WHERE(column, param) " AND prio_key=?2 AND id>?3 ORDER BY id",  \
      MSG_BY_WHERE(column, param) " AND prio_key>?2 ORDER BY prio_key, id"

const char* const kSqlText[] = {
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SELECT value FROM qmgr WHERE attr=?1",
    "INSERT INTO qmgr(attr, value) VALUES(?1, ?2) "
    "ON CONFLICT(attr) DO UPDATE SET value=excluded.value",
    "INSERT INTO depths(qid, depth) VALUES(?1, ?2)"
    " ON CONFLICT(qid) DO UPDATE SET depth=depth+excluded.depth",
    "DELETE FROM queues WHERE id=?1",
    "INSERT INTO msgs(qid, state, conn, prio_key, persistent, expires, msgid, correlid,"
    " groupid, put_ms, md, props, data) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)",
    // Available messages in queue order; a NULL id (?4, ?5, ?6) matches any.
    // Browse-next continues after the cursor (?2, ?3) = (prio_key, id):
    // later messages of the same priority, then those of lower priority.
    "SELECT " MSG_COLUMNS " FROM msgs WHERE qid=?1 AND state=0 AND " MSG_MATCH
    " ORDER BY prio_key, id",
    "SELECT " MSG_COLUMNS
    " FROM msgs WHERE qid=?1 AND state=0 AND prio_key=?2 AND id>?3 AND " MSG_MATCH " ORDER BY id",
    "SELECT " MSG_COLUMNS " FROM msgs WHERE qid=?1 AND state=0 AND prio_key>?2 AND " MSG_MATCH
    " ORDER BY prio_key, id",
    // The message under the cursor, if still available.
    "SELECT " MSG_COLUMNS " FROM msgs WHERE id=?3 AND qid=?1 AND state=0",
    MSG_BY("msgid", "?4"),
    MSG_BY("correlid", "?5"),
    MSG_BY("groupid", "?6"),
    "DELETE FROM msgs WHERE id=?1",
    "UPDATE msgs SET state=2, conn=?2 WHERE id=?1",
    // A unit's rows on one queue (?2) are found through msgs_order: one
    // index fewer to write on every put and get.
    "UPDATE msgs SET state=0, conn=0 WHERE qid=?2 AND state=1 AND conn=?1",
    "DELETE FROM msgs WHERE qid=?2 AND state=2 AND conn=?1",
    "DELETE FROM msgs WHERE qid=?2 AND state=1 AND conn=?1",
    "UPDATE msgs SET state=0, conn=0, backout=backout+1 WHERE qid=?2 AND state=2 AND conn=?1",
    "INSERT INTO conns(pid, start, boot, pidns, appl, user, since) VALUES(?1,?2,?3,?4,?5,?6,?7)",
    "DELETE FROM conns WHERE id=?1",
    "SELECT id, pid, start, boot, pidns FROM conns",
    "SELECT 1 FROM conns WHERE id=?1",
    "INSERT INTO opens(conn, qid, options) VALUES(?1,?2,?3)",
    "DELETE FROM opens WHERE id=?1",
    "SELECT conn, options FROM opens WHERE qid=?1",
    "DELETE FROM opens WHERE conn=?1",
    "PRAGMA data_version",
    // The recovery log (qmlite/log): records are addressed by the byte
    // position where they start, so the next LSN follows the last record.
    "SELECT lsn + size FROM log ORDER BY lsn DESC LIMIT 1",
    "INSERT INTO log(lsn, size, type, tran, qid, qname, prev, data)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
    "DELETE FROM log WHERE lsn < min(?1, (SELECT max(lsn) FROM log))",
    "SELECT m.persistent, m.msgid, q.name FROM msgs m JOIN queues q ON q.id = m.qid"
    " WHERE m.id=?1",
    "SELECT name FROM queues WHERE id=?1",
    "PRAGMA freelist_count",
    "PRAGMA page_count",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
static_assert(std::size(kSqlText) == static_cast<size_t>(Sql::Count));

// SQLite's own wait sleeps longer at every try (up to 100 ms), while a
// connection that keeps writing takes the lock again microseconds after
// each commit: a call could wait seconds behind two busy writers.  Sleeps
// of at most kLongestSleepMs give it its turn sooner; the whole wait still
// ends after about kBusyTimeoutMs.
int BusyWait(void*, int tries) {
  constexpr int kSleepsMs[] = {1, 2, 5}; // then kLongestSleepMs
  constexpr int kLongestSleepMs = 10;
  constexpr int kFirst = static_cast<int>(std::size(kSleepsMs));
  int64_t waited_ms = 0;
  for (int i = 0; i < std::min(tries, kFirst); ++i)
    waited_ms += kSleepsMs[i];
  waited_ms += int64_t{kLongestSleepMs} * std::max(0, tries - kFirst);
  if (waited_ms >= kBusyTimeoutMs) return 0;
  usleep(1000 * (tries < kFirst ? kSleepsMs[tries] : kLongestSleepMs));
  return 1;
}

int Configure(sqlite3* db) {
  WaitWhenBusy(db, true);
  // WAL lets readers proceed while one writer commits.  FULL syncs the log
  // at every commit, before other connections can see it; the file methods
  // (store_reserve.h) make that sync only for a Commit(durable), where the
  // MQI promises persistence, and tell it from a checkpoint's by the
  // checkpoint's full-sync flag.  Queues rewrite the same few pages (the
  // last leaf, index leaves, the depth) call after call: checkpointing
  // every 10000 pages instead of 1000 copies each of them once, not ten.
  return sqlite3_exec(db,
                      "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                      " PRAGMA checkpoint_fullfsync=ON; PRAGMA wal_autocheckpoint=10000;",
                      nullptr, nullptr, nullptr);
}

// Connections: AUTOINCREMENT gives an id once only, also after the newest
// row was deleted, so rows left by an ended connection can never be taken
// for those of a later one.  A message row pending in a unit names a
// registered connection: the triggers refuse one that names no connection
// (its connection was ended and its unit backed out meanwhile).
const char* const kConnsTable = R"(
CREATE TABLE conns(
  id INTEGER PRIMARY KEY AUTOINCREMENT, pid INTEGER NOT NULL, start INTEGER NOT NULL,
  boot TEXT NOT NULL DEFAULT '', pidns TEXT NOT NULL DEFAULT '',
  appl TEXT NOT NULL, user TEXT NOT NULL, since INTEGER NOT NULL);
)";
const char* const kConnsTriggers = R"(
CREATE TRIGGER IF NOT EXISTS msgs_owner_put BEFORE INSERT ON msgs
  WHEN NEW.conn <> 0 AND NOT EXISTS (SELECT 1 FROM conns WHERE id = NEW.conn)
  BEGIN SELECT RAISE(ABORT, 'connection ended'); END;
CREATE TRIGGER IF NOT EXISTS msgs_owner_get BEFORE UPDATE OF conn ON msgs
  WHEN NEW.conn <> 0 AND NOT EXISTS (SELECT 1 FROM conns WHERE id = NEW.conn)
  BEGIN SELECT RAISE(ABORT, 'connection ended'); END;
)";
// A database of an earlier qmlite has conns without AUTOINCREMENT: the rows
// move to the new table, and ids continue after every id any row names.
const char* const kConnsCopy = R"(
INSERT INTO conns(id, pid, start, appl, user, since)
  SELECT id, pid, start, appl, user, since FROM conns_old;
DELETE FROM sqlite_sequence WHERE name = 'conns';
INSERT INTO sqlite_sequence(name, seq) SELECT 'conns', max(
  (SELECT coalesce(max(id), 0) FROM conns_old), (SELECT coalesce(max(conn), 0) FROM msgs),
  (SELECT coalesce(max(conn), 0) FROM opens), (SELECT coalesce(max(owner), 0) FROM queues));
DROP TABLE conns_old;
)";

enum class ConnsSchema { Missing, Old, NoTriggers, Current };

ConnsSchema ConnsState(Store& s) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(s.db,
                     "SELECT sql, (SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"
                     " AND name IN ('msgs_owner_put', 'msgs_owner_get'))"
                     " FROM sqlite_master WHERE type = 'table' AND name = 'conns'",
                     -1, &st, nullptr);
  ConnsSchema state = ConnsSchema::Missing;
  if (sqlite3_step(st) == SQLITE_ROW) {
    const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    state = !sql || !std::strstr(sql, "AUTOINCREMENT") ? ConnsSchema::Old
            : sqlite3_column_int(st, 1) == 2           ? ConnsSchema::Current
                                                       : ConnsSchema::NoTriggers;
  }
  sqlite3_finalize(st);
  return state;
}

// Creates or upgrades the conns table, in one write transaction so that
// two processes opening an old database at once upgrade it once.
MQLONG EnsureConns(Store& s) {
  if (ConnsState(s) == ConnsSchema::Current) return MQRC_NONE;
  MQLONG rc = Begin(s, true);
  if (rc != MQRC_NONE) return rc;
  int sql_rc = SQLITE_OK;
  const ConnsSchema state = ConnsState(s);
  if (state == ConnsSchema::Old) sql_rc = Exec(s, "ALTER TABLE conns RENAME TO conns_old");
  if (sql_rc == SQLITE_OK && (state == ConnsSchema::Missing || state == ConnsSchema::Old))
    sql_rc = Exec(s, kConnsTable);
  if (sql_rc == SQLITE_OK && state == ConnsSchema::Old) sql_rc = Exec(s, kConnsCopy);
  if (sql_rc == SQLITE_OK) sql_rc = Exec(s, kConnsTriggers);
  if (sql_rc != SQLITE_OK) {
    Rollback(s);
    return SqlReason(sql_rc);
  }
  return Commit(s, true);
}

} // namespace

MQLONG StoreOpen(Store& s, const std::string& dir, bool create) {
  // SQLite counts its memory under a global mutex by default: a lock for
  // each of the several allocations of a call, which nothing here reads.
  // The setting is only taken before SQLite's first initialisation.
  [[maybe_unused]] static const int memory_counts_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  const std::string path = dir + "/qm.db";
  if (!create && !std::filesystem::exists(path)) return MQRC_Q_MGR_NAME_ERROR;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &s.db, flags, ReserveVfs()) != SQLITE_OK) {
    StoreClose(s);
    return MQRC_Q_MGR_NOT_AVAILABLE;
  }
  s.dir = dir;
  // Any rollback, also one SQLite makes itself after a failed statement,
  // may undo a definition or an attribute this connection changed and read
  // back.
  sqlite3_rollback_hook(
      s.db,
      [](void* store) {
        ++static_cast<Store*>(store)->queue_changes;
        ++static_cast<Store*>(store)->attr_changes;
        ++static_cast<Store*>(store)->txn_ends;
      },
      &s);
  sqlite3_commit_hook(
      s.db,
      [](void* store) {
        ++static_cast<Store*>(store)->txn_ends;
        return 0;
      },
      &s);
  // The schema statements change nothing when the tables exist, so every
  // open runs them: a database from an older qmlite gains what it lacks.
  if (Configure(s.db) != SQLITE_OK || ConfigureSpace(s) != MQRC_NONE ||
      sqlite3_exec(s.db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(s.db, kMatchIndexes, nullptr, nullptr, nullptr) != SQLITE_OK) {
    StoreClose(s);
    return MQRC_Q_MGR_NOT_AVAILABLE;
  }
  s.space = WatchSpace(s.db, dir);
  OpenStatusCounts(s);
  EnsureReserve(dir);
  MQLONG rc = EnsureConns(s);
  if (rc == MQRC_NONE) rc = EnsureQueueColumns(s);
  if (rc == MQRC_NONE) rc = EnsureDepths(s);
  if (rc != MQRC_NONE)
    StoreClose(s);
  else
    ConvertSmallStore(s);
  return rc;
}

Store::~Store() { StoreClose(*this); }

void StoreClose(Store& s) {
  if (s.db && s.writes && sqlite3_get_autocommit(s.db) && SpaceToGiveBack(s)) GiveSpaceBack(s);
  for (auto& st : s.stmts) {
    sqlite3_finalize(st);
    st = nullptr;
  }
  sqlite3_close(s.db);
  s.db = nullptr;
  EndQueueCache(s);
  EndLogCache(s);
  CloseStatusCounts(s);
  EndSpaceWatch(s.space);
  s.space = nullptr;
}

sqlite3_stmt* Stmt(Store& s, Sql which) {
  auto& st = s.stmts[static_cast<int>(which)];
  if (st == nullptr) {
    const char* text = kSqlText[static_cast<int>(which)];
    sqlite3_prepare_v3(s.db, text ? text : QueueSql(which).c_str(), -1, SQLITE_PREPARE_PERSISTENT,
                       &st, nullptr);
  } else {
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
  return st;
}

int Exec(Store& s, const char* sql) { return sqlite3_exec(s.db, sql, nullptr, nullptr, nullptr); }

void WaitWhenBusy(sqlite3* db, bool wait) {
  sqlite3_busy_handler(db, wait ? BusyWait : nullptr, nullptr);
}

MQLONG Begin(Store& s, bool write) {
  return SqlReason(StepDone(Stmt(s, write ? Sql::BeginImmediate : Sql::Begin)));
}

MQLONG Commit(Store& s, bool durable) {
  const bool writes = sqlite3_txn_state(s.db, "main") == SQLITE_TXN_WRITE;
  // Looking at every commit would cost a put more than the few pages a
  // drain leaves free between two looks.
  const bool give_back = writes && ++s.writes % 16 == 0 && SpaceToGiveBack(s);
  int rc = SQLITE_DONE;
  {
    const DurableScope scope(s.db, durable && writes);
    rc = scope.failed() ? SQLITE_IOERR : StepDone(Stmt(s, Sql::Commit));
  }
  if (rc != SQLITE_DONE) {
    Rollback(s);
    return SqlReason(rc);
  }
  EndStatusWrites(s);
  if (give_back) GiveSpaceBack(s);
  return MQRC_NONE;
}

void Rollback(Store& s) {
  if (!sqlite3_get_autocommit(s.db)) StepDone(Stmt(s, Sql::Rollback));
  EndStatusWrites(s);
}

void Bind(sqlite3_stmt* st, int i, int64_t v) { sqlite3_bind_int64(st, i, v); }
void Bind(sqlite3_stmt* st, int i, std::string_view v) {
  sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}
void BindBlob(sqlite3_stmt* st, int i, const void* p, size_t n) {
  // A zero-length blob must still be a blob, not NULL.
  static const char kEmpty = 0;
  sqlite3_bind_blob64(st, i, n ? p : &kEmpty, n, SQLITE_STATIC);
}
void BindNull(sqlite3_stmt* st, int i) { sqlite3_bind_null(st, i); }

std::string ColumnText(sqlite3_stmt* st, int i) {
  const auto* p = sqlite3_column_text(st, i);
  return p ? std::string(reinterpret_cast<const char*>(p),
                         static_cast<size_t>(sqlite3_column_bytes(st, i)))
           : std::string();
}

std::span<const unsigned char> ColumnBlob(sqlite3_stmt* st, int i) {
  const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(st, i));
  return {p, static_cast<size_t>(sqlite3_column_bytes(st, i))};
}

int StepDone(sqlite3_stmt* st) {
  if (st == nullptr) return SQLITE_ERROR;
  int rc = sqlite3_step(st);
  while (rc == SQLITE_ROW)
    rc = sqlite3_step(st);
  return rc;
}

Sql MatchSql(Sql plain, bool msgid, bool correlid, bool groupid) {
  const int step = plain == Sql::MsgFirst ? 0 : plain == Sql::MsgAfterSame ? 1 : 2;
  const Sql first = msgid      ? Sql::MsgByMsgIdFirst
                    : correlid ? Sql::MsgByCorrelIdFirst
                    : groupid  ? Sql::MsgByGroupIdFirst
                               : plain;
  return first == plain ? plain : static_cast<Sql>(static_cast<int>(first) + step);
}

MQLONG SqlReason(int rc) {
  switch (rc) {
  case SQLITE_OK:
  case SQLITE_DONE:
  case SQLITE_ROW:
    return MQRC_NONE;
  case SQLITE_FULL:
    return MQRC_STORAGE_MEDIUM_FULL;
  case SQLITE_NOMEM:
    return MQRC_STORAGE_NOT_AVAILABLE;
  case SQLITE_BUSY:
  case SQLITE_LOCKED:
    return MQRC_RESOURCE_PROBLEM;
  case SQLITE_CONSTRAINT: // a unit's row for a connection that was ended (kConnsTriggers)
    return MQRC_CONNECTION_BROKEN;
  default:
    return MQRC_UNEXPECTED_ERROR;
  }
}

std::string AttrGet(Store& s, std::string_view key, std::string_view dflt) {
  sqlite3_stmt* st = Stmt(s, Sql::AttrGet);
  Bind(st, 1, key);
  std::string v(dflt);
  if (sqlite3_step(st) == SQLITE_ROW) v = ColumnText(st, 0);
  sqlite3_reset(st);
  return v;
}

MQLONG AttrSet(Store& s, std::string_view key, std::string_view value) {
  ++s.attr_changes;
  sqlite3_stmt* st = Stmt(s, Sql::AttrSet);
  Bind(st, 1, key);
  Bind(st, 2, value);
  return SqlReason(StepDone(st));
}

} // namespace qmlite
