// MQSTAT: what the connection's asynchronous puts did.  A put with
// MQPMO_ASYNC_RESPONSE is carried out at once here, and also answers at
// once; MQSTAT still gives the counts an application reconciles with.
#include "qmlite/verbs/status.h"

#include <cstring>

#include "qmlite/core/entry_guard.h"
#include "qmlite/core/home.h"
#include "qmlite/verbs/handles.h"

namespace qmlite {

void RecordAsyncPut(Connection& c, MQHOBJ h, MQLONG reason) {
  AsyncPutStatus& s = c.async_puts;
  const MQLONG cc = WarningOrFailed(reason);
  (cc == MQCC_OK ? s.success : cc == MQCC_WARNING ? s.warning : s.failure)++;
  // The first failure is told, else the first warning.
  if (cc == MQCC_OK || s.cc == MQCC_FAILED || (s.cc == MQCC_WARNING && cc == MQCC_WARNING)) return;
  s.cc = cc;
  s.reason = reason;
  const ObjHandle* o = FindObj(c, h);
  if (o == nullptr) return;
  s.object_type = o->kind == ObjHandle::QueueManager ? MQOT_Q_MGR : MQOT_Q;
  s.object = o->name;
  s.qmgr = c.qm.name;
  s.resolved = o->dests.empty() ? o->name : o->dests[0].qname;
  s.resolved_qmgr = o->dests.empty() ? c.qm.name : o->dests[0].qmgr;
}

namespace {

MQLONG Status(Connection& c, MQLONG type, MQSTS* sts) {
  if (sts == nullptr || std::memcmp(sts->StrucId, MQSTS_STRUC_ID, 4) != 0 ||
      sts->Version < MQSTS_VERSION_1 || sts->Version > MQSTS_VERSION_2)
    return MQRC_STS_ERROR;
  if (type != MQSTAT_TYPE_ASYNC_ERROR && type != MQSTAT_TYPE_RECONNECTION &&
      type != MQSTAT_TYPE_RECONNECTION_ERROR)
    return MQRC_STAT_TYPE_ERROR;
  // A connection here is never reconnected: nothing to tell of that.
  AsyncPutStatus s;
  if (type == MQSTAT_TYPE_ASYNC_ERROR) std::swap(s, c.async_puts); // told once
  sts->CompCode = s.cc;
  sts->Reason = s.reason;
  sts->PutSuccessCount = s.success;
  sts->PutWarningCount = s.warning;
  sts->PutFailureCount = s.failure;
  sts->ObjectType = s.object_type;
  SetField(sts->ObjectName, MQ_OBJECT_NAME_LENGTH, s.object);
  SetField(sts->ObjectQMgrName, MQ_Q_MGR_NAME_LENGTH, s.qmgr);
  SetField(sts->ResolvedObjectName, MQ_OBJECT_NAME_LENGTH, s.resolved);
  SetField(sts->ResolvedQMgrName, MQ_Q_MGR_NAME_LENGTH, s.resolved_qmgr);
  if (sts->Version >= MQSTS_VERSION_2) {
    sts->ObjectString.VSLength = 0;
    sts->SubName.VSLength = 0;
    sts->OpenOptions = 0;
    sts->SubOptions = 0;
  }
  return MQRC_NONE;
}

} // namespace
} // namespace qmlite

using namespace qmlite;

extern "C" void MQSTAT(MQHCONN Hconn, MQLONG Type, PMQVOID pStatus, PMQLONG pCompCode,
                       PMQLONG pReason) try {
  CallGuard g(Hconn);
  if (g.reason != MQRC_NONE) return Result(pCompCode, pReason, g.reason);
  Result(pCompCode, pReason, Status(*g.conn(), Type, static_cast<MQSTS*>(pStatus)));
} catch (...) {
  CaughtInEntry(pCompCode, pReason);
}
