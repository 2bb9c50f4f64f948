// The message file reader: the line buffer, line reading with the pending
// line, and the reader of the own format.
#pragma once

struct run_context;

// Replaces line_buf by an empty buffer of at least size bytes (rounded up
// to 1024). 0, or 2071 with msg_text.
int AllocLineBuffer(run_context* rc, int size);

// Makes the next meaningful line current (line_buf, line_len, line_last):
// empty lines, and comment lines outside the descriptor form, are skipped.
// Without force a pending line (line_len not 0) is the current line. At the
// end of the stream *eof is set and line_len is 0. 0, or 2071.
int ReadFileLine(run_context* rc, int force, int* eof);

// Reads one message of the own format into cur_msg / msg_buf / msg_len.
// *end is set, with 0 returned, when the file holds no further message. The
// line that ends the message stays pending. 0, 2071 or 2208 with msg_text.
int ReadFileMessage(run_context* rc, int* end);

// Applies the current "A" line to cur_msg. 0, or 2208 with msg_text.
int ParseAttributeLine(run_context* rc);

// Recognises a freshly opened input file by its first non-blank line: sets
// IN_AMQSBCG for a browse listing; the line is consumed. *empty is set when
// the file ends before such a line. 0, 2071, or 2208 with msg_text when the
// file is not one this reader can read.
int RecogniseInputFile(run_context* rc, int* empty);
