// MQCMIT and MQBACK: the unit of work of a connection spans every store it
// touched; each store's part is settled in its own transaction.
#include "qmlite/verbs/unit.h"

#include "qmlite/core/entry_guard.h"

namespace qmlite {
namespace {

MQLONG Settle(Connection& c, MQLONG (*settle)(Link&)) {
  MQLONG rc = settle(c.own);
  for (auto& [name, l] : c.others) {
    const MQLONG r = settle(*l);
    if (rc == MQRC_NONE) rc = r;
  }
  return rc;
}

} // namespace
} // namespace qmlite

using namespace qmlite;

extern "C" void MQCMIT(MQHCONN Hconn, PMQLONG pCompCode, PMQLONG pReason) try {
  CallGuard g(Hconn);
  if (g.reason != MQRC_NONE) return Result(pCompCode, pReason, g.reason);
  Result(pCompCode, pReason, Settle(*g.conn(), UnitCommit));
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}

extern "C" void MQBACK(MQHCONN Hconn, PMQLONG pCompCode, PMQLONG pReason) try {
  CallGuard g(Hconn);
  if (g.reason != MQRC_NONE) return Result(pCompCode, pReason, g.reason);
  Result(pCompCode, pReason, Settle(*g.conn(), UnitBackout));
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}
