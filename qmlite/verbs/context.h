// Message context on put: which MQPMO context option applies, whether the
// handle was opened to allow it, and filling the identity and origin
// fields of the stored descriptor.
#pragma once

#include "qmlite/verbs/connection.h"

namespace qmlite {

// Checks the context option of `pmo_options` against the open options of
// `target`; for pass options finds the saved context of pmo.Context.
// 0, 2046 (two options), 2093..2096 (not opened for it), 2097, 2098.
MQLONG CheckContext(Connection& c, const ObjHandle& target, MQLONG pmo_options, MQHOBJ context,
                    const MQMD*& saved);

// Fills md's context fields as the option says: from the queue manager
// (default), from the application (set: md holds its values already),
// from `saved` (pass), or empty (no context).
void FillContext(const Connection& c, MQLONG pmo_options, const MQMD* saved, MQMD& md);

} // namespace qmlite
