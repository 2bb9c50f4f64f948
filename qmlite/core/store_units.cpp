/*
 * Moves messages between pending and committed by changing the state of their rows, and shifts the
 * queue depth by the number of rows taken back. A live connection settles its unit through
 * CommitRows or BackoutRows. Units of ended processes go another way: RecoverDead looks for one
 * outside a transaction, then DropEnded deletes its registration, and ReleaseUnowned finds what it
 * held by the missing conns row. ForgetVolatile uses the same path by emptying conns first. The
 * functions that return a reason stop at the first failure and leave the rollback to whoever began
 * the transaction.
 */
#include "qmlite/core/store_units.h"

#include <string>
#include <vector>

#include "qmlite/core/process.h"
#include "qmlite/core/qmgr_attrs.h"
#include "qmlite/core/store_objects.h"
#include "qmlite/core/store_sql.h"

namespace qmlite {
namespace {

// A `qid` of 0 means the statement has no second parameter, as with ConnDelete.
MQLONG RunConn(Store& s, Sql which, int64_t conn_id, int64_t qid = 0) {
  sqlite3_stmt* st = Stmt(s, which);
  Bind(st, 1, conn_id);
  if (qid) Bind(st, 2, qid);
  return SqlReason(StepDone(st));
}

// Runs `sql`, whose ?1 is a queue id, for every queue; each row it changes
// moves that queue's depth by `depth_per_row`.
MQLONG RunOnQueues(Store& s, const char* sql, int64_t depth_per_row) {
  const std::set<int64_t> qids = AllQueueIds(s);
  const OneOff st(s, sql);
  int rc = st.prepared();
  MQLONG moved = MQRC_NONE;
  for (const int64_t qid : qids) {
    // The prepare leaves SQLITE_OK and each finished run SQLITE_DONE, so both let the loop go on.
    if ((rc != SQLITE_OK && rc != SQLITE_DONE) || moved != MQRC_NONE) break;
    sqlite3_reset(st);
    Bind(st, 1, qid);
    rc = StepDone(st);
    // Read before AddDepth runs, since its own statement replaces the count. Three deleted puts at
    // -1 a row move the depth by -3.
    const int64_t rows = sqlite3_changes64(s.db);
    if (rc == SQLITE_DONE && rows != 0) moved = AddDepth(s, qid, depth_per_row * rows);
  }
  return rc == SQLITE_DONE || rc == SQLITE_OK ? moved : SqlReason(rc);
}

// Column 0 is the connection's id; the four after it identify its process.
ProcessId Owner(sqlite3_stmt* conn_list) {
  return {sqlite3_column_int64(conn_list, 1), sqlite3_column_int64(conn_list, 2),
          ColumnText(conn_list, 3), ColumnText(conn_list, 4)};
}

// Whether some registered connection belongs to a process that has ended:
// read outside any transaction, so only a hint that recovery has work.
bool SomeEnded(Store& s) {
  bool found = false;
  sqlite3_stmt* st = Stmt(s, Sql::ConnList);
  while (!found && sqlite3_step(st) == SQLITE_ROW)
    found = ProcessGone(Owner(st));
  // Ends the read, so that no snapshot is still held when RecoverDead begins its write
  // transaction.
  sqlite3_reset(st);
  return found;
}

// Runs an insert; `row` receives the row it made.
MQLONG Inserted(Store& s, sqlite3_stmt* st, int64_t& row) {
  const MQLONG rc = SqlReason(StepDone(st));
  // Meaningful only with MQRC_NONE: after a failed insert this is still the rowid of an earlier
  // one.
  row = sqlite3_last_insert_rowid(s.db);
  return rc;
}

} // namespace

MQLONG AddDepth(Store& s, int64_t qid, int64_t delta) {
  sqlite3_stmt* st = Stmt(s, Sql::QueueDepthAdd);
  Bind(st, 1, qid);
  Bind(st, 2, delta);
  return SqlReason(StepDone(st));
}

// The depth counted the unit's puts and gets when they were made.
MQLONG CommitRows(Store& s, int64_t conn_id, const std::set<int64_t>& qids) {
  MQLONG rc = MQRC_NONE;
  for (const int64_t qid : qids) {
    if (rc == MQRC_NONE) rc = RunConn(s, Sql::UowPutsCommit, conn_id, qid);
    if (rc == MQRC_NONE) rc = RunConn(s, Sql::UowGetsCommit, conn_id, qid);
  }
  return rc;
}

std::set<int64_t> AllQueueIds(Store& s) {
  std::set<int64_t> ids;
  const OneOff st(s, "SELECT id FROM queues");
  while (sqlite3_step(st) == SQLITE_ROW)
    ids.insert(sqlite3_column_int64(st, 0));
  return ids;
}

// The depth gives back what the unit's puts added and its gets took.
MQLONG BackoutRows(Store& s, int64_t conn_id, const std::set<int64_t>& qids) {
  MQLONG rc = MQRC_NONE;
  for (const int64_t qid : qids) {
    // Both counts go into one depth change: a unit of 3 puts and 1 get gives -3 + 1 = -2, and one
    // of 2 puts and 2 gets leaves the depth alone.
    int64_t moved = 0;
    if (rc == MQRC_NONE) rc = RunConn(s, Sql::UowPutsBack, conn_id, qid);
    if (rc == MQRC_NONE) moved -= sqlite3_changes64(s.db);
    if (rc == MQRC_NONE) rc = RunConn(s, Sql::UowGetsBack, conn_id, qid);
    if (rc == MQRC_NONE) moved += sqlite3_changes64(s.db);
    if (rc == MQRC_NONE && moved != 0) rc = AddDepth(s, qid, moved);
  }
  return rc;
}

MQLONG ReleaseUnowned(Store& s) {
  constexpr const char* kUnowned = "conn NOT IN (SELECT id FROM conns)";
  // State 2 is a pending get: the message becomes available again with its backout count one
  // higher, and adds 1 to the depth. State 1 below is a pending put, whose row goes and takes 1
  // off.
  const std::string gets = std::string("UPDATE msgs SET state=0, conn=0, backout=backout+1"
                                       " WHERE qid=?1 AND state=2 AND ") +
                           kUnowned;
  const std::string puts = std::string("DELETE FROM msgs WHERE qid=?1 AND state=1 AND ") + kUnowned;
  MQLONG rc = RunOnQueues(s, gets.c_str(), 1);
  if (rc == MQRC_NONE) rc = RunOnQueues(s, puts.c_str(), -1);
  // Temporary dynamic queues end with the connection that created them.
  std::vector<int64_t> temps;
  {
    // Owner 0 names no connection; without the first test such queues would count as orphaned and
    // be removed.
    const OneOff st(s, "SELECT id FROM queues WHERE owner <> 0 AND owner NOT IN"
                       " (SELECT id FROM conns)");
    while (sqlite3_step(st) == SQLITE_ROW)
      temps.push_back(sqlite3_column_int64(st, 0));
  }
  // Runs after the SELECT is finalized, so no cursor is open on queues while rows leave it.
  for (const int64_t id : temps)
    if (rc == MQRC_NONE) rc = QueueRemove(s, id);
  if (rc == MQRC_NONE &&
      Exec(s, "DELETE FROM opens WHERE conn NOT IN (SELECT id FROM conns)") != SQLITE_OK)
    rc = MQRC_UNEXPECTED_ERROR;
  return rc;
}

MQLONG DropEnded(Store& s, bool& dropped) {
  // Ids are collected first, so ConnList is no longer reading conns when ConnDelete changes it.
  std::vector<int64_t> ended;
  sqlite3_stmt* st = Stmt(s, Sql::ConnList);
  while (sqlite3_step(st) == SQLITE_ROW)
    if (ProcessGone(Owner(st))) ended.push_back(sqlite3_column_int64(st, 0));
  sqlite3_reset(st);
  MQLONG rc = MQRC_NONE;
  for (const int64_t id : ended)
    if (rc == MQRC_NONE) rc = RunConn(s, Sql::ConnDelete, id);
  dropped = !ended.empty();
  // The deletions above are what make the rows unowned, so the release must follow them; with
  // nobody ended, the pass over the queues is skipped.
  return rc == MQRC_NONE && dropped ? ReleaseUnowned(s) : rc;
}

MQLONG RecoverDead(Store& s) {
  if (!SomeEnded(s)) return MQRC_NONE;
  bool dropped = false;
  MQLONG rc = Begin(s, true);
  // Judges again under the write lock: another process may have recovered the same connections
  // since the first look, and then `dropped` stays false.
  if (rc == MQRC_NONE) rc = DropEnded(s, dropped);
  if (rc != MQRC_NONE) {
    Rollback(s);
    return rc;
  }
  return Commit(s, dropped);
}

void SettleQuiescing(Store& s) {
  // Recovery comes first, or the rows of ended processes would pass for live connections and hold
  // off the end.
  if (QmgrStatus(s) != QmStatus::Quiescing || RecoverDead(s) != MQRC_NONE) return;
  sqlite3_stmt* st = Stmt(s, Sql::ConnList);
  const bool idle = sqlite3_step(st) != SQLITE_ROW;
  sqlite3_reset(st);
  if (idle) SetQmgrStatus(s, QmStatus::Ended);
}

MQLONG ConnRowInsert(Store& s, const ProcessId& proc, std::string_view appl, std::string_view user,
                     int64_t now_ms, int64_t& id) {
  sqlite3_stmt* st = Stmt(s, Sql::ConnInsert);
  // These four values are what Owner later reads back to judge whether the process has gone.
  Bind(st, 1, proc.pid);
  Bind(st, 2, proc.start);
  Bind(st, 3, proc.boot);
  Bind(st, 4, proc.pidns);
  Bind(st, 5, appl);
  Bind(st, 6, user);
  Bind(st, 7, now_ms);
  return Inserted(s, st, id);
}

void ConnRowDelete(Store& s, int64_t conn_id) {
  // Opens go before the registration they name, so no open row is left pointing at a missing
  // connection in between.
  sqlite3_stmt* st = Stmt(s, Sql::OpensOfConn);
  Bind(st, 1, conn_id);
  StepDone(st);
  st = Stmt(s, Sql::ConnDelete);
  Bind(st, 1, conn_id);
  StepDone(st);
}

bool ConnRegistered(Store& s, int64_t conn_id) {
  sqlite3_stmt* st = Stmt(s, Sql::ConnExists);
  Bind(st, 1, conn_id);
  const bool found = sqlite3_step(st) == SQLITE_ROW;
  sqlite3_reset(st);
  return found;
}

MQLONG OpenRowInsert(Store& s, int64_t conn_id, int64_t qid, MQLONG options, int64_t& row) {
  sqlite3_stmt* st = Stmt(s, Sql::OpenInsert);
  Bind(st, 1, conn_id);
  Bind(st, 2, qid);
  Bind(st, 3, int64_t{options});
  return Inserted(s, st, row);
}

void OpenRowDelete(Store& s, int64_t row) {
  sqlite3_stmt* st = Stmt(s, Sql::OpenDelete);
  Bind(st, 1, row);
  StepDone(st);
}

std::vector<MQLONG> OpenOptionsOf(Store& s, int64_t qid) {
  // One entry for each open handle, equal options included, so the size is also the open count.
  std::vector<MQLONG> out;
  sqlite3_stmt* st = Stmt(s, Sql::OpenList);
  Bind(st, 1, qid);
  while (sqlite3_step(st) == SQLITE_ROW)
    out.push_back(static_cast<MQLONG>(sqlite3_column_int64(st, 1)));
  sqlite3_reset(st);
  return out;
}

MQLONG ForgetVolatile(Store& s) {
  // With no connection registered, ReleaseUnowned treats all pending work as orphaned.
  if (Exec(s, "DELETE FROM conns") != SQLITE_OK) return MQRC_UNEXPECTED_ERROR;
  MQLONG rc = ReleaseUnowned(s);
  // The recount relies on ReleaseUnowned having settled pending rows, as count(*) ignores state. A
  // queue left with 5 messages, 2 of them non-persistent, gets a depth of 3.
  const char* const cleanup =
      "DELETE FROM msgs WHERE persistent = 0;"
      "UPDATE queues SET depth = (SELECT count(*) FROM msgs WHERE qid = queues.id);"
      "DELETE FROM depths;";
  if (rc == MQRC_NONE && Exec(s, cleanup) != SQLITE_OK) rc = MQRC_UNEXPECTED_ERROR;
  return rc;
}

} // namespace qmlite
