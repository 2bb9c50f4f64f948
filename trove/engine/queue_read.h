// Reading the next message of an input queue: the wait, an output file's
// age limit while waiting, and what an empty queue means for the transfer.
#pragma once

struct run_context;
struct queue_handle;

// 0 with a message in cur_msg / msg_data / msg_len; 0 with stop_flag set when
// the input has ended; otherwise a reason with msg_text set.
int GetQueueMessage(run_context* rc, queue_handle* input_queue, int under_cursor);
