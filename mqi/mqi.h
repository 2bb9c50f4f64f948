/* The MQI as seen by TROVE and qmlite: types, constants, reason codes,
 * structures with their defaults, and the verbs.
 *
 * Defaults are brace initialisers valid in C and C++:
 *     MQMD md = MQMD_DEFAULT;
 * String constants come in two forms: MQFMT_STRING is the literal "MQSTR   "
 * (for memcpy/memcmp of sizeof - 1 bytes) and MQFMT_STRING_ARRAY the braced
 * character list used to initialise a field of exactly that length.
 */
#ifndef MQI_MQI_H
#define MQI_MQI_H

#include "mqi/constants.h"
#include "mqi/reasons.h"
#include "mqi/structs.h"
#include "mqi/types.h"
#include "mqi/verbs.h"

#endif /* MQI_MQI_H */
