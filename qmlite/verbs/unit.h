// Units of work of a connection's links: MQCMIT, MQBACK and MQDISC settle
// the rows each link's unit holds (the row states: core/store_units.h).
#pragma once

#include "qmlite/core/store_units.h"
#include "qmlite/verbs/connection.h"

namespace qmlite {

// Makes the link's pending puts available and its pending gets final.
// 2003 (MQRC_BACKED_OUT) when the connection is no longer registered: its
// unit was backed out by a recovery or a restart.
MQLONG UnitCommit(Link& l);
// Restores the link's pending gets (BackoutCount + 1) and drops its
// pending puts.
MQLONG UnitBackout(Link& l);

} // namespace qmlite
