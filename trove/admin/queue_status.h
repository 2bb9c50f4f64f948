// Queue status inquiry through the command server.
#pragma once

struct run_context;
struct queue_handle;

// Fills the queue file sizes of the handle record; both stay 0 when the
// inquiry is skipped or fails.
void InquireQueueStatus(run_context* rc, queue_handle* queue);
