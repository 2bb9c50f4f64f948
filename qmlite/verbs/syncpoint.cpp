// MQCMIT and MQBACK: the unit of work of a connection spans every store it
// touched; each store's part is settled in its own transaction.
#include "qmlite/verbs/unit.h"

#include "qmlite/core/entry_guard.h"

namespace qmlite {
namespace {

// The first failure is the answer, but for a commit whose unit committed
// in one store and was backed out in another: that is a mixed outcome.
MQLONG Settle(Connection& c, bool commit) {
  MQLONG rc = MQRC_NONE;
  bool committed = false, backed_out = false;
  auto settle = [&](Link& l) {
    const bool work = !l.uow_qids.empty();
    const MQLONG r = (commit ? UnitCommit : UnitBackout)(l);
    committed = committed || (work && r == MQRC_NONE);
    backed_out = backed_out || r == MQRC_BACKED_OUT;
    if (rc == MQRC_NONE) rc = r;
  };
  settle(c.own);
  for (auto& [name, l] : c.others)
    settle(*l);
  return commit && committed && backed_out ? MQRC_OUTCOME_MIXED : rc;
}

} // namespace
} // namespace qmlite

using namespace qmlite;

extern "C" void MQCMIT(MQHCONN Hconn, PMQLONG pCompCode, PMQLONG pReason) try {
  CallGuard g(Hconn);
  if (g.reason != MQRC_NONE) return Result(pCompCode, pReason, g.reason);
  Result(pCompCode, pReason, Settle(*g.conn(), true));
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}

extern "C" void MQBACK(MQHCONN Hconn, PMQLONG pCompCode, PMQLONG pReason) try {
  CallGuard g(Hconn);
  if (g.reason != MQRC_NONE) return Result(pCompCode, pReason, g.reason);
  Result(pCompCode, pReason, Settle(*g.conn(), false));
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}
