// MQGET's work, shared by the verb and the dispatcher of message consumers.
#pragma once

#include "qmlite/session/connection.h"

namespace qmlite {

// The checks MQGET makes of its descriptor and get options against the
// handle (MQCB registers consumers with the same ones).
MQLONG CheckGetOptions(const ObjHandle& h, const MQMD* md, const MQGMO* gmo);

// One MQGET on connection `c`, which the caller holds: the handle's
// selection, conversion, truncation and, with MQGMO_WAIT, waiting.
MQLONG GetMessage(Connection& c, MQHOBJ hobj, MQMD* md, MQGMO* gmo, MQLONG len, void* buf,
                  MQLONG& data_len);

} // namespace qmlite
