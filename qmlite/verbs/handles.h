// Object handles of a connection: opening and closing (lookup:
// FindObj, qmlite/session/connection.h).
#pragma once

#include "qmlite/verbs/connection.h"

namespace qmlite {

// MQOPEN without the call's checks of the connection: fills `hobj` when
// the object opened (also for 2136 with some destinations opened).
MQLONG OpenObject(Connection& c, MQOD* od, MQLONG options, MQHOBJ& hobj);
// MQCLOSE of one handle; `options` as MQCO_*.
MQLONG CloseObj(Connection& c, MQHOBJ h, MQLONG options);
// Closes every handle (MQDISC).
void CloseAll(Connection& c);

} // namespace qmlite
