#include "qmlite/verbs/unit.h"

#include "qmlite/cmdserver/server.h"
#include "qmlite/log/log_writer.h"

namespace qmlite {
namespace {

void ForgetUnit(Link& l) {
  l.uow_qids.clear();
  l.uow_persistent = l.uow_commands = false;
}

// Settles the link's unit in one transaction; a `durable` one is on the
// disk before anyone sees it.  Requests it committed to the command queue
// are answered right after.  `ended` tells whether the transaction's own
// commit failed (SQLite rolled it back: the unit is still pending).
MQLONG SettleOnce(Link& l, bool commit, bool durable, bool& ended) {
  ended = false;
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
  rc = Commit(l.store, durable);
  ended = rc != MQRC_NONE;
  if (ended) return rc;
  const bool requests = commit && l.uow_commands;
  ForgetUnit(l);
  if (requests) ServeCommands(l.store);
  return MQRC_NONE;
}

// A commit that failed in its own commit (the disk refused the writes or
// their sync) left the unit pending: it is backed out at once, so the
// caller's MQRC_BACKED_OUT is true and a resent message is never doubled
// by the old one.  That backout need not reach the disk: after a crash a
// restart backs out whatever an ended connection left pending.
MQLONG Settle(Link& l, bool commit) {
  if (l.uow_qids.empty()) return MQRC_NONE;
  bool ended = false;
  const MQLONG rc = SettleOnce(l, commit, l.uow_persistent, ended);
  if (!commit || !ended) return rc;
  return SettleOnce(l, false, false, ended) == MQRC_NONE ? MQRC_BACKED_OUT : rc;
}

} // namespace

MQLONG UnitCommit(Link& l) { return Settle(l, true); }
MQLONG UnitBackout(Link& l) { return Settle(l, false); }

} // namespace qmlite
