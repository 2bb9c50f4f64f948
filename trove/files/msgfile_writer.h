// The message file writer: the header block of a file and one block per
// message (index line, attribute lines, data lines, empty line).
#pragma once

struct run_context;
struct queue_handle;

// Writes the header block to out_fp unless NO_HEADER is set. The creation
// time is taken on the first call of the process and reused by every later
// header. source is the queue the messages come from, or null. 0, or 2102
// with msg_text when the header line could not be written.
int WriteFileHeader(run_context* rc, const queue_handle* source);

// Writes the current message (cur_msg, msg_data, msg_len) as one message
// block in the layout chosen by the display options, or only counts it for
// the null output and the count display. Counts msgs_written,
// bytes_written, dest_count, dest_bytes and (for a file) out_file_msgs and
// out_dirty on success only. 0, or 2102 (2208 for the time-on-queue
// display) with msg_text.
int WriteFileMessage(run_context* rc);
