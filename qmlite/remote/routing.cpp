/*
 * Tries three routes in order: the queue manager of the given store, another one whose store opens
 * and is running, then a transmission queue. The first and last put inside the caller's
 * transaction. The second commits its own in the other store, so the message stays there even if
 * the caller later rolls back `s`. Once that store is open its reason is final, and no
 * transmission queue is tried.
 */
#include "qmlite/remote/routing.h"

#include "qmlite/core/home.h"
#include "qmlite/core/process.h"
#include "qmlite/core/qmgr_attrs.h"
#include "qmlite/remote/delivery.h"
#include "qmlite/remote/xmit.h"
#include "qmlite/session/messages.h"

namespace qmlite {
namespace {

// The store of another running qmlite queue manager, or false.
bool OpenOther(const std::string& qmgr, Store& other) {
  // A queue manager that is not running gives false too, so DeliverRouted then looks for a
  // transmission queue.
  return ValidName(qmgr) && OpenQmgr(qmgr, other) == MQRC_NONE &&
         QmgrStatus(other) == QmStatus::Running;
}

MQLONG DeliverOther(Store& other, const std::string& qname, const MQMD& md, const void* data,
                    int64_t len, const DeadLetterPutter& by) {
  MQLONG rc = Begin(other, true);
  if (rc != MQRC_NONE) return rc;
  rc = DeliverLocal(other, qname, md, data, len, 0);
  // A successful DeadLetter makes rc 0, so the transaction commits and the caller sees success
  // although `qname` did not get the message.
  if (DeadLetterReason(rc)) rc = DeadLetter(other, rc, qname, other.qmgr, md, data, len, 0, by);
  if (rc != MQRC_NONE) {
    Rollback(other);
    return rc;
  }
  return Commit(other, md.Persistence == MQPER_PERSISTENT);
}

} // namespace

MQLONG DeliverXmit(Store& s, const QueueDef& xmitq, const std::string& remote_q,
                   const std::string& remote_qmgr, const MQMD& md, const void* data, int64_t len,
                   int64_t uow_conn) {
  const QmgrDef qm = QmgrLoad(s);
  // XmitMessage rewrites the descriptor it is given, so it gets a copy. The length checked below
  // includes the headers it adds.
  MQMD xmd = md;
  const std::vector<unsigned char> msg = XmitMessage(remote_q, remote_qmgr, xmd, data, len,
                                                     static_cast<MQLONG>(qm.Int(QmAttr::Ccsid)));
  const auto n = static_cast<int64_t>(msg.size());
  const MQLONG rc = CheckDelivery(xmitq, xmd, n, qm.Int(QmAttr::MaxMsgL));
  return rc != MQRC_NONE ? rc : InsertMessage(s, xmitq.id, xmd, msg.data(), n, uow_conn, NowMs());
}

MQLONG DeliverRouted(Store& s, const std::string& qmgr, const std::string& qname, const MQMD& md,
                     const void* data, int64_t len, const DeadLetterPutter& by) {
  if (qmgr.empty() || qmgr == s.qmgr) return DeliverLocal(s, qname, md, data, len, 0);
  Store other;
  if (OpenOther(qmgr, other)) return DeliverOther(other, qname, md, data, len, by);
  QueueDef xmitq;
  const MQLONG rc = FindXmitQueue(s, qmgr, "", xmitq);
  return rc != MQRC_NONE ? rc : DeliverXmit(s, xmitq, qname, qmgr, md, data, len, 0);
}

} // namespace qmlite
