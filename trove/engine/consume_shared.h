// What the main thread of a multi-queue run and the consumer callback share:
// the run context with its consume_state, and these helpers.
#pragma once

#include "ground/run_context.h"

namespace consume {

// Failed stops of the callbacks are tried again up to this many in all:
// the connection may be broken for good.
inline constexpr int kStopAttempts = 3;

inline const qmgr_slot* InSlot(const run_context* rc) { return &rc->qm[rc->in_qm]; }
inline bool Tracing(const run_context* rc) { return (rc->verbose & VERBOSE_API) != 0; }
// The first failure text of a run stays; later failures leave it alone.
inline bool NoTextYet(const run_context* rc) { return rc->msg_text[0] == '\0'; }

// MQCTL STOP on the input connection, from either thread: 0 or the reason,
// with the failure text unless one is set.
int StopConsumers(run_context* rc);

} // namespace consume
