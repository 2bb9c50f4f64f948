// Opening the input queues and the output destinations.
#pragma once

struct run_context;

// Opens every queue of in_list; 0, a reason, or 2098 when context is to be
// passed while browsing.
int OpenInputQueues(run_context* rc);
// Opens the output side: one queue, a distribution list or each queue by
// itself; 0, 2046 or a reason.
int OpenDestinations(run_context* rc);
