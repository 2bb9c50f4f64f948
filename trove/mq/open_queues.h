// Opening the input queues and the output destinations.
#pragma once

#include <cstdint>

struct queue_handle;
struct run_context;

// Opens every queue of in_list on the input connection and keeps a handle
// record per queue with the list; 0, a reason, 2071 when the records
// cannot be allocated, or 2098 when context is to be passed while browsing.
int OpenInputQueues(run_context* rc);
// Opens the output side: one queue, a distribution list or each queue by
// itself, and for -R * the depth handle; 0, 2046 or a reason. 2046 with
// nothing said when the options name two context modes at once.
int OpenDestinations(run_context* rc);
// Lists the output destinations on standard error.
void PrintDestinations(const run_context* rc);
// The current depth of an opened input queue, or -1 when it cannot be
// inquired (opened without MQOO_INQUIRE, an alias, no authority).
std::int32_t InputQueueDepth(const run_context* rc, const queue_handle* h);
