// MQSTAT's record of asynchronous puts.
#pragma once

#include "qmlite/verbs/connection.h"

namespace qmlite {

// Counts the outcome `reason` of a put with MQPMO_ASYNC_RESPONSE through
// handle `h` (still open), for the next MQSTAT(MQSTAT_TYPE_ASYNC_ERROR).
void RecordAsyncPut(Connection& c, MQHOBJ h, MQLONG reason);

} // namespace qmlite
