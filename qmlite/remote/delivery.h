// Delivering a message onto the queue that will hold it, inside the
// caller's write transaction: the checks IBM MQ makes there, and the puts
// the queue manager makes by itself (command server replies, dead letters,
// transmission-queue messages).
#pragma once

#include <cstdint>
#include <string>

#include "mqi/mqi.h"
#include "qmlite/core/queue_attrs.h"
#include "qmlite/core/store.h"

namespace qmlite {

// 0, or why queue `q` refuses the message: 2051 put inhibited, 2030 too
// long for the queue, 2031 for the queue manager (`qmgr_max_msgl`), 2053
// full, 2048 persistent to a temporary dynamic queue.
MQLONG CheckDelivery(const QueueDef& q, const MQMD& md, int64_t len, int64_t qmgr_max_msgl);

// Puts the message (its descriptor complete) onto queue `qname` of `s`,
// through an alias when `qname` is one; `stored_on` (if given) receives
// the queue's id.  2085 when there is no such local queue, or a reason of
// CheckDelivery.
MQLONG DeliverLocal(Store& s, const std::string& qname, const MQMD& md, const void* data,
                    int64_t len, int64_t uow_conn, int64_t* stored_on = nullptr);

// A message id as a queue manager makes it: "AMQ ", the queue manager's
// name padded to 12, and 8 bytes unique to this process and moment.
void QmgrMsgId(const std::string& qmgr, MQBYTE24& id);

} // namespace qmlite
