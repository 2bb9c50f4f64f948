#include "qmlite/verbs/unit.h"

#include "qmlite/cmdserver/server.h"
#include "qmlite/log/log_writer.h"

namespace qmlite {
namespace {

void ForgetUnit(Link& l) {
  l.uow_qids.clear();
  l.uow_persistent = l.uow_commands = false;
}

// Settles the link's unit in one transaction.  Requests it committed to
// the command queue are answered right after.
MQLONG Settle(Link& l, bool commit) {
  if (l.uow_qids.empty()) return MQRC_NONE;
  MQLONG rc = Begin(l.store, true);
  // A connection no longer registered has had its unit backed out by
  // someone else (a recovery that judged its process ended, a restart).
  if (rc == MQRC_NONE && !ConnRegistered(l.store, l.conn_id))
    rc = commit ? MQRC_BACKED_OUT : MQRC_CONNECTION_BROKEN;
  if (rc == MQRC_NONE) rc = (commit ? CommitRows : BackoutRows)(l.store, l.conn_id, l.uow_qids);
  if (rc == MQRC_NONE && l.uow_persistent) rc = LogUnitEnd(l.store, l.conn_id, commit);
  if (rc != MQRC_NONE) {
    Rollback(l.store);
    // A unit taken back leaves nothing to settle.
    if (rc == MQRC_BACKED_OUT || rc == MQRC_CONNECTION_BROKEN) ForgetUnit(l);
    return rc;
  }
  rc = Commit(l.store, l.uow_persistent);
  if (rc != MQRC_NONE) return rc;
  const bool requests = commit && l.uow_commands;
  ForgetUnit(l);
  if (requests) ServeCommands(l.store);
  return MQRC_NONE;
}

} // namespace

MQLONG UnitCommit(Link& l) { return Settle(l, true); }
MQLONG UnitBackout(Link& l) { return Settle(l, false); }

} // namespace qmlite
