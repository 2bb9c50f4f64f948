// MQCB and MQCTL (the work: qmlite/async/).
#include "qmlite/async/consumers.h"
#include "qmlite/core/entry_guard.h"
#include "qmlite/verbs/connection.h"

using namespace qmlite;

// The descriptor, message and get-option pointers go on as given, null included; the verb runs
// with the connection locked from CallGuard until it returns.
extern "C" void MQCB(MQHCONN Hconn, MQLONG Operation, PMQVOID pCallbackDesc, MQHOBJ Hobj,
                     PMQVOID pMsgDesc, PMQVOID pGetMsgOpts, PMQLONG pCompCode,
                     PMQLONG pReason) try {
  CallGuard g(Hconn);
  if (g.reason != MQRC_NONE) return Result(pCompCode, pReason, g.reason);
  Result(pCompCode, pReason,
         Callback(*g.conn(), Operation, static_cast<const MQCBD*>(pCallbackDesc), Hobj,
                  static_cast<const MQMD*>(pMsgDesc), static_cast<const MQGMO*>(pGetMsgOpts)));
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}

// No CallGuard is taken here: ControlConsumption gets the bare handle instead of a locked
// Connection, so finding the connection is left to it.
extern "C" void MQCTL(MQHCONN Hconn, MQLONG Operation, PMQVOID pControlOpts, PMQLONG pCompCode,
                      PMQLONG pReason) try {
  Result(pCompCode, pReason,
         ControlConsumption(Hconn, Operation, static_cast<const MQCTLO*>(pControlOpts)));
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}
