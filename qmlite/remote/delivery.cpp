/*
 * Stores a message on a local queue once the queue is known to accept it, and makes message
 * identifiers. DeliverLocal resolves the name, follows an alias one step, and runs CheckDelivery
 * on the queue it ends at before inserting.
 */
#include "qmlite/remote/delivery.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "qmlite/core/home.h"
#include "qmlite/core/process.h"
#include "qmlite/core/qmgr_attrs.h"
#include "qmlite/core/store_objects.h"
#include "qmlite/session/messages.h"

namespace qmlite {

MQLONG CheckDelivery(const QueueDef& q, const MQMD& md, int64_t len, int64_t qmgr_max_msgl) {
  if (q.Int(QAttr::Put) != 0) return MQRC_PUT_INHIBITED;
  if (len > q.Int(QAttr::MaxMsgL)) return MQRC_MSG_TOO_BIG_FOR_Q;
  if (len > qmgr_max_msgl) return MQRC_MSG_TOO_BIG_FOR_Q_MGR;
  if (q.depth >= q.Int(QAttr::MaxDepth)) return MQRC_Q_FULL;
  if (md.Persistence == MQPER_PERSISTENT && q.Int(QAttr::DefType) == MQQDT_TEMPORARY_DYNAMIC)
    return MQRC_PERSISTENT_NOT_ALLOWED;
  return MQRC_NONE;
}

MQLONG DeliverLocal(Store& s, const std::string& qname, const MQMD& md, const void* data,
                    int64_t len, int64_t uow_conn, int64_t* stored_on) {
  QueueDef q;
  if (QueueFind(s, qname, q) != MQRC_NONE) return MQRC_UNKNOWN_OBJECT_NAME;
  if (q.qtype == MQQT_ALIAS) {
    // The alias's own put setting has to be tested now, because the next lookup replaces q with
    // the target, whose setting CheckDelivery tests.
    if (q.Int(QAttr::Put) != 0) return MQRC_PUT_INHIBITED;
    if (QueueFind(s, q.Text(QAttr::Target), q) != MQRC_NONE) return MQRC_UNKNOWN_ALIAS_BASE_Q;
  }
  if (q.qtype != MQQT_LOCAL) return MQRC_UNKNOWN_OBJECT_NAME;
  const MQLONG rc = CheckDelivery(q, md, len, QmgrLoad(s).Int(QmAttr::MaxMsgL));
  if (rc != MQRC_NONE) return rc;
  if (stored_on) *stored_on = q.id;
  return InsertMessage(s, q.id, md, data, len, uow_conn, NowMs());
}

void QmgrMsgId(const std::string& qmgr, MQBYTE24& id) {
  static std::atomic<uint32_t> counter{0};
  std::memcpy(id, "AMQ ", 4);
  SetField(reinterpret_cast<char*>(id) + 4, 12, qmgr);
  // Bytes 16 to 23 take the seconds, then the low 16 bits of the process id and of the counter,
  // highest byte first: process 0x1234 at count 5 ends in 12 34 00 05.
  const uint32_t parts[2] = {static_cast<uint32_t>(NowMs() / 1000),
                             static_cast<uint32_t>(getpid()) << 16 | (++counter & 0xFFFF)};
  for (int i = 0; i < 8; ++i)
    id[16 + i] = static_cast<MQBYTE>(parts[i / 4] >> (8 * (3 - i % 4)));
}

} // namespace qmlite
