// Delivering by queue and queue-manager name, as a queue manager sends
// messages of its own (command server replies): to a queue of its own, to
// another running qmlite queue manager of the same home (in that store's
// own transaction, dead-lettered there when it cannot be delivered), or
// through a transmission queue to any other.
#pragma once

#include <cstdint>
#include <string>

#include "mqi/mqi.h"
#include "qmlite/core/queue_attrs.h"
#include "qmlite/core/store.h"
#include "qmlite/remote/dead_letter.h"

namespace qmlite {

// `qmgr` blank means the queue manager of `s`.  0, or the reason the
// message was not delivered (2087 for a queue manager it cannot reach).
MQLONG DeliverRouted(Store& s, const std::string& qmgr, const std::string& qname, const MQMD& md,
                     const void* data, int64_t len, const DeadLetterPutter& by);

// Puts the message onto transmission queue `xmitq` of `s` (inside the
// caller's transaction), for queue `remote_q` at `remote_qmgr`.
MQLONG DeliverXmit(Store& s, const QueueDef& xmitq, const std::string& remote_q,
                   const std::string& remote_qmgr, const MQMD& md, const void* data, int64_t len,
                   int64_t uow_conn);

} // namespace qmlite
