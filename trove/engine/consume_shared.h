// What the main thread of a multi-queue run and the consumer callback share
// besides the run context. One consumption runs at a time in a process.
#pragma once

#include "frame/run_context.h"

struct os_event;

namespace consume {

struct shared_state {
  os_event* wake = nullptr; // with a wait interval: a callback wakes the main thread
  int status = 0;           // the first failure a callback ended consumption with
  int stop_failures = 0;    // failed stops issued by callbacks so far
};

inline shared_state g_shared;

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
