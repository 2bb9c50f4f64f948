// Consumption of two or more input queues through the MQ library's
// asynchronous consumers.
#pragma once

#include <cstdint>

#include "mqi/mqi.h"

struct run_context;

// Runs the whole transfer from every queue of in_list: one consumer per
// queue, called on the MQ library's thread. Without a wait interval the
// run ends when every queue has been emptied once; with one, when the
// interval has passed since the last message and every queue has been seen
// empty. An output file whose age limit passes meanwhile is closed. The
// run's status: 0, or the reason of the first failure (msg_text set);
// 2298 when the library has no MQCB.
int ConsumeQueues(run_context* rc);
// Releases what a consumption kept for the next one (the wake event a
// callback might still have signalled). Only once no consumer can be
// called any more: after the connection has ended.
void ReleaseConsumeState(run_context* rc);

// The consumer function given to MQCB for each queue: the connection area
// is the run context, the callback area the queue's handle record. It is
// called from the MQ library, so no exception leaves it: one ends
// consumption as a failure would (2195 unless a failure came first).
void ConsumerCallback(MQHCONN hconn, PMQVOID msg_desc, PMQVOID get_options, PMQVOID buffer,
                      PMQCBC context) noexcept;

// Seconds the run may still wait for a message: 3600 with -w -1; the rest
// of the wait interval since the last message; when that has passed, 5
// more while some queue has not yet been seen empty.
std::int64_t WaitLeft(const run_context* rc);
// Seconds until the open output file reaches its age limit (0 or less when
// it has); 3600 when no file is open or no age limit is set.
std::int64_t FileAgeLeft(const run_context* rc);
