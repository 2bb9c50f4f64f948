// Units of work as row states, and recovery of the units of connections
// whose process has gone.
//
// Every pending row (a put or get in a unit) names its connection's id in
// its store; ids are never given twice, and rows may only name a registered
// connection (store.cpp).  A connection's rows are taken back only inside
// the write transaction that also judges its process ended and deletes its
// registration, so two processes recovering at once, or one recovering
// while the owner commits, can never both act on one unit.
#pragma once

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "qmlite/core/process.h"
#include "qmlite/core/store.h"

namespace qmlite {

// Adds `delta` to the stored depth of queue `qid`, which counts committed
// messages only.
MQLONG AddDepth(Store& s, int64_t qid, int64_t delta);
// Inside a write transaction: makes the pending puts of store connection
// `conn_id` on `qids` available and its pending gets final (MQCMIT).
MQLONG CommitRows(Store& s, int64_t conn_id, const std::set<int64_t>& qids);
// Inside a write transaction: backs out the rows of store connection
// `conn_id` on `qids` (MQBACK, MQDISC after a failed commit).
MQLONG BackoutRows(Store& s, int64_t conn_id, const std::set<int64_t>& qids);
std::set<int64_t> AllQueueIds(Store& s);

// Inside a write transaction: backs out every pending row whose connection
// is not registered, and drops the open handles and temporary dynamic
// queues of such connections.  Idempotent.
MQLONG ReleaseUnowned(Store& s);
// Inside a write transaction: unregisters the connections whose process
// has ended, judged now, and releases what they held; `dropped` tells
// whether there were any.
MQLONG DropEnded(Store& s, bool& dropped);
// The same in a transaction of its own, when a first look outside one
// finds an ended owner.
MQLONG RecoverDead(Store& s);

// A quiescing queue manager (endmqm -c) ends once no live connection is
// left: checked when a connection ends and by the control commands.
void SettleQuiescing(Store& s);

// Connections' rows: registered (inside a write transaction; `id`
// receives the row) and removed with their opens; whether one is still
// registered (one whose process was judged ended, or that a restart
// forgot, has had its unit backed out by someone else).
MQLONG ConnRowInsert(Store& s, const ProcessId& proc, std::string_view appl, std::string_view user,
                     int64_t now_ms, int64_t& id);
void ConnRowDelete(Store& s, int64_t conn_id);
bool ConnRegistered(Store& s, int64_t conn_id);

// Open handles' rows, for conflicts and open counts: recorded (`row`
// receives the row), removed, and the open options of those on queue `qid`.
MQLONG OpenRowInsert(Store& s, int64_t conn_id, int64_t qid, MQLONG options, int64_t& row);
void OpenRowDelete(Store& s, int64_t row);
std::vector<MQLONG> OpenOptionsOf(Store& s, int64_t qid);

// A restart (inside its write transaction): forgets every connection and
// every non-persistent message, and counts the depths again.
MQLONG ForgetVolatile(Store& s);

} // namespace qmlite
