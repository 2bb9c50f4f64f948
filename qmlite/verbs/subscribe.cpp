// MQSUB and MQSUBRQ: qmlite has no topics, so subscriptions are refused
// with 2298 (MQRC_FUNCTION_NOT_SUPPORTED) on a good connection; MQOPEN of
// a topic object gets 2043 (MQRC_OBJECT_TYPE_ERROR).
#include "qmlite/verbs/connection.h"

#include "qmlite/core/entry_guard.h"

using namespace qmlite;

extern "C" void MQSUB(MQHCONN Hconn, PMQVOID, PMQHOBJ, PMQHOBJ pHsub, PMQLONG pCompCode,
                      PMQLONG pReason) try {
  CallGuard g(Hconn);
  if (g.reason != MQRC_NONE) return Result(pCompCode, pReason, g.reason);
  if (pHsub) *pHsub = MQHO_UNUSABLE_HOBJ;
  Result(pCompCode, pReason, MQRC_FUNCTION_NOT_SUPPORTED);
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}

extern "C" void MQSUBRQ(MQHCONN Hconn, MQHOBJ, MQLONG, PMQVOID, PMQLONG pCompCode,
                        PMQLONG pReason) try {
  CallGuard g(Hconn);
  if (g.reason != MQRC_NONE) return Result(pCompCode, pReason, g.reason);
  Result(pCompCode, pReason, MQRC_FUNCTION_NOT_SUPPORTED);
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}
