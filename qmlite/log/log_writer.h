// Writing the recovery log: a record for every change to persistent
// messages, inside the write transaction that makes the change, so the log
// holds exactly what the queues went through.  As on IBM MQ, only
// persistent messages are logged.  Nothing is written while the queue
// manager's LOGGING attribute is NO.
#pragma once

#include <cstdint>

#include "mqi/mqi.h"
#include "qmlite/core/store.h"

namespace qmlite {

// Logs the put of a persistent message to queue `qid` of `s`: its parts
// when it is longer than a record holds, then the put record.  `tran` is
// the store connection of the unit of work, 0 outside one.
MQLONG LogPut(Store& s, int64_t qid, const MQMD& md, const void* data, int64_t len, int64_t tran);

// Logs the removal of message row `msg_row` of queue `qid`, when it is
// persistent (a destructive get, or its expiry).
MQLONG LogGet(Store& s, int64_t qid, int64_t msg_row, int64_t tran);

// Logs the end of unit of work `tran` on `s`.
MQLONG LogUnitEnd(Store& s, int64_t tran, bool committed);

// Logs a checkpoint (the start of a queue manager): the point a dump
// begins at when no start is given.
MQLONG LogCheckpoint(Store& s);

} // namespace qmlite
