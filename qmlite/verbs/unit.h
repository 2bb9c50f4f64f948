// Units of work as row states, and recovery of the units of connections
// whose process has gone.
#pragma once

#include "qmlite/verbs/connection.h"

namespace qmlite {

// Makes the link's pending puts available and its pending gets final.
MQLONG UnitCommit(Link& l);
// Restores the link's pending gets (BackoutCount + 1) and drops its
// pending puts.
MQLONG UnitBackout(Link& l);

// Inside a write transaction: backs out the rows of store connection
// `conn_id` on `qids`.  Shared by MQBACK and recovery (which passes every
// queue).
MQLONG BackoutRows(Store& s, int64_t conn_id, const std::set<int64_t>& qids);
std::set<int64_t> AllQueueIds(Store& s);

// Backs out the units, drops the open handles and deletes the temporary
// dynamic queues of every connection of `s` whose process has ended.
MQLONG RecoverDead(Store& s);

// A quiescing queue manager (endmqm -c) ends once no live connection is
// left: checked when a connection ends and by the control commands.
void SettleQuiescing(Store& s);

} // namespace qmlite
