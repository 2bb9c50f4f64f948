// Names of MQ reason codes, for the tool's error lines.
#pragma once

#include "mqi/mqi.h"

namespace qmlite {

// "MQRC_Q_FULL" for 2053; "" for a number that is no reason code.
const char* ReasonName(MQLONG reason);

} // namespace qmlite
