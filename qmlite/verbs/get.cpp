// MQGET (the work: qmlite/session/get.cpp).
#include "qmlite/session/get.h"
#include "qmlite/core/entry_guard.h"
#include "qmlite/verbs/connection.h"

using namespace qmlite;

extern "C" void MQGET(MQHCONN Hconn, MQHOBJ Hobj, PMQVOID pMsgDesc, PMQVOID pGetMsgOpts,
                      MQLONG BufferLength, PMQVOID pBuffer, PMQLONG pDataLength, PMQLONG pCompCode,
                      PMQLONG pReason) try {
  CallGuard g(Hconn);
  if (g.reason != MQRC_NONE) return Result(pCompCode, pReason, g.reason);
  // Checked after the guard, so a bad handle is reported first, and before GetMessage, so no
  // message is taken without a place for its length.
  if (pDataLength == nullptr) return Result(pCompCode, pReason, MQRC_DATA_LENGTH_ERROR);
  // Starts at 0 because it is copied to the caller whatever reason GetMessage returns.
  MQLONG data_len = 0;
  const MQLONG rc = GetMessage(*g.conn(), Hobj, static_cast<MQMD*>(pMsgDesc),
                               static_cast<MQGMO*>(pGetMsgOpts), BufferLength, pBuffer, data_len);
  *pDataLength = data_len;
  Result(pCompCode, pReason, rc);
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}
