/*
 * Settles the pending puts and gets of a connection as changes of row state in one write
 * transaction per store, and cleans up after connections whose process has ended. Commit and
 * backout share one path, which works from the queue ids and flags gathered in the Link and clears
 * them only once the store has committed. Recovery has only a connection id to go by, so it runs
 * the same backout over every queue id of the store.
 */
#include "qmlite/verbs/unit.h"

#include <vector>

#include "qmlite/cmdserver/server.h"
#include "qmlite/core/objects.h"
#include "qmlite/core/qmgr_attrs.h"
#include "qmlite/log/log_writer.h"

namespace qmlite {
namespace {

// A `qid` of 0 leaves the second parameter unbound, for statements that take the connection alone.
MQLONG RunConn(Store& s, Sql which, int64_t conn_id, int64_t qid = 0) {
  sqlite3_stmt* st = Stmt(s, which);
  Bind(st, 1, conn_id);
  if (qid) Bind(st, 2, qid);
  return SqlReason(StepDone(st));
}

MQLONG AddDepth(Store& s, int64_t qid, int64_t delta) {
  sqlite3_stmt* st = Stmt(s, Sql::QueueDepthAdd);
  Bind(st, 1, qid);
  Bind(st, 2, delta);
  return SqlReason(StepDone(st));
}

MQLONG CommitRows(Store& s, int64_t conn_id, const std::set<int64_t>& qids) {
  MQLONG rc = MQRC_NONE;
  for (const int64_t qid : qids) {
    if (rc == MQRC_NONE) rc = RunConn(s, Sql::UowPutsCommit, conn_id, qid);
    // SQLite reports the rows changed by the latest statement only, so each count is read before
    // the next one runs. With 3 puts and 1 get the stored depth grows by 2; equal counts need no
    // update.
    const int64_t put = sqlite3_changes64(s.db);
    if (rc == MQRC_NONE) rc = RunConn(s, Sql::UowGetsCommit, conn_id, qid);
    const int64_t got = sqlite3_changes64(s.db);
    if (rc == MQRC_NONE && put != got) rc = AddDepth(s, qid, put - got);
  }
  return rc;
}

// Settles the link's unit in one transaction.  Requests it committed to
// the command queue are answered right after.
MQLONG Settle(Link& l, bool commit) {
  if (l.uow_qids.empty()) return MQRC_NONE;
  MQLONG rc = Begin(l.store, true);
  if (rc == MQRC_NONE) rc = (commit ? CommitRows : BackoutRows)(l.store, l.conn_id, l.uow_qids);
  // Logged before the commit, so that a failure here still rolls the row changes back.
  if (rc == MQRC_NONE && l.uow_persistent) rc = LogUnitEnd(l.store, l.conn_id, commit);
  if (rc != MQRC_NONE) {
    // The Link keeps its queue ids and flags, so the unit stays pending and can be settled again.
    Rollback(l.store);
    return rc;
  }
  rc = Commit(l.store, l.uow_persistent);
  if (rc != MQRC_NONE) return rc;
  // Read before the flags are cleared below.
  const bool requests = commit && l.uow_commands;
  l.uow_qids.clear();
  l.uow_persistent = l.uow_commands = false;
  if (requests) ServeCommands(l.store);
  return MQRC_NONE;
}

// Runs inside the caller's transaction. The connection row goes last.
MQLONG DropConnection(Store& s, int64_t conn_id) {
  MQLONG rc = BackoutRows(s, conn_id, AllQueueIds(s));
  // Temporary dynamic queues end with the connection that created them.
  std::vector<int64_t> temps;
  // The ids are collected and the statement finalized first, so that no cursor is open on `queues`
  // while QueueRemove works.
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(s.db, "SELECT id FROM queues WHERE owner=?1", -1, &st, nullptr);
  Bind(st, 1, conn_id);
  while (sqlite3_step(st) == SQLITE_ROW)
    temps.push_back(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  for (const int64_t id : temps)
    if (rc == MQRC_NONE) rc = QueueRemove(s, id);
  if (rc == MQRC_NONE) rc = RunConn(s, Sql::OpensOfConn, conn_id);
  if (rc == MQRC_NONE) rc = RunConn(s, Sql::ConnDelete, conn_id);
  return rc;
}

} // namespace

std::set<int64_t> AllQueueIds(Store& s) {
  std::set<int64_t> ids;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(s.db, "SELECT id FROM queues", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW)
    ids.insert(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  return ids;
}

// The stored depth counts neither pending puts nor pending gets: a backout
// leaves it as it is.
MQLONG BackoutRows(Store& s, int64_t conn_id, const std::set<int64_t>& qids) {
  MQLONG rc = MQRC_NONE;
  for (const int64_t qid : qids) {
    if (rc == MQRC_NONE) rc = RunConn(s, Sql::UowPutsBack, conn_id, qid);
    if (rc == MQRC_NONE) rc = RunConn(s, Sql::UowGetsBack, conn_id, qid);
  }
  return rc;
}

MQLONG UnitCommit(Link& l) { return Settle(l, true); }
MQLONG UnitBackout(Link& l) { return Settle(l, false); }

// The scan ends before the write transaction begins, and none is begun when every process is
// alive. All dead connections share one transaction: if one cannot be dropped, none is.
MQLONG RecoverDead(Store& s) {
  std::vector<int64_t> dead;
  sqlite3_stmt* st = Stmt(s, Sql::ConnList);
  while (sqlite3_step(st) == SQLITE_ROW) {
    const ProcessId p{sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2)};
    if (!ProcessAlive(p)) dead.push_back(sqlite3_column_int64(st, 0));
  }
  sqlite3_reset(st);
  if (dead.empty()) return MQRC_NONE;
  MQLONG rc = Begin(s, true);
  for (const int64_t id : dead)
    if (rc == MQRC_NONE) rc = DropConnection(s, id);
  if (rc != MQRC_NONE) {
    Rollback(s);
    return rc;
  }
  return Commit(s, true);
}

// Recovery comes first, so that rows left by ended processes do not count as connections; if it
// fails, the status stays as it is.
void SettleQuiescing(Store& s) {
  if (QmgrStatus(s) != QmStatus::Quiescing || RecoverDead(s) != MQRC_NONE) return;
  sqlite3_stmt* st = Stmt(s, Sql::ConnList);
  const bool idle = sqlite3_step(st) != SQLITE_ROW;
  sqlite3_reset(st);
  if (idle) SetQmgrStatus(s, QmStatus::Ended);
}

} // namespace qmlite
