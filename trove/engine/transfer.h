// The transfer loop: one run reads one message at a time from its source,
// hands it to per-message processing, paces and reports, and ends with the
// unit of work committed or backed out.
#pragma once

struct run_context;
struct queue_handle;

// One run. input_queue is the first input queue's handle record, or null
// when the source is a file or the log; interactive is nonzero when
// standard input is a terminal. The message, line and delimited buffers are
// allocated here and released before returning, whatever the outcome.
// With the delimited pre-count requested this call is only the counting
// pass. Returns 0 when the source ended normally, else the reason of the
// failure with its text in msg_text.
int TransferMessages(run_context* rc, queue_handle* input_queue, int interactive);

// Clears the counters and flags of one transfer, so that the next one (the
// real pass after a count, or the next queue of a generic operation) starts
// as if it were the run's only one.
void ResetTransferCounters(run_context* rc);
