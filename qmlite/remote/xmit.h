// Transmission queues: a message for a queue manager qmlite does not
// reach directly waits on a transmission queue, behind an MQXQH naming
// where it goes, for a channel to move it on (as IBM MQ keeps it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mqi/mqi.h"
#include "qmlite/core/queue_attrs.h"
#include "qmlite/core/store.h"

namespace qmlite {

// The transmission queue of `s` for queue manager `qmgr`: `xmitq` when a
// remote definition names one, else a queue named as the queue manager,
// else the queue manager's DEFXMITQ.  0; 2087 when there is none; 2196
// the named one does not exist; 2091 it is not a local queue; 2092 it
// is not USAGE(XMITQ).
MQLONG FindXmitQueue(Store& s, const std::string& qmgr, const std::string& xmitq, QueueDef& out);

// The data of the transmission message: the MQXQH (the original
// descriptor's version-1 fields embedded at offset 104), an MQMDE when
// the version-2 fields differ from their defaults, then the data.  `md`
// becomes the transmission message's own descriptor (Format MQXMIT).
std::vector<unsigned char> XmitMessage(const std::string& remote_q, const std::string& remote_qmgr,
                                       MQMD& md, const void* data, int64_t len, MQLONG qmgr_ccsid);

} // namespace qmlite
