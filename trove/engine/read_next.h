// The one entry through which the transfer loop asks for the next message
// from any source: the log, an input queue, an amqsbcg listing, a delimited
// file or a message file, moving on through an input series.
#pragma once

struct run_context;
struct queue_handle;

// 0 with the next message in cur_msg / msg_data / msg_len, or 0 with
// stop_flag set when the input has ended; otherwise a reason with msg_text.
// prompt_allowed is handed to the opening of the next file of a series.
int ReadNextMessage(run_context* rc, queue_handle* input_queue, int prompt_allowed);
