// The reader of IBM MQ browse listings (the descriptor form): each message
// is a "****Message descriptor****" section of name : value pairs followed
// by a hex dump.
#pragma once

struct run_context;

// Reads the next message of the listing into cur_msg / msg_buf / msg_len.
// Sets stop_flag when the listing holds no further message. 0, 2071 or 2208
// with msg_text.
int ReadDescriptorMessage(run_context* rc);

// Moves tok / tok_end to the next token of the descriptor section, reading
// further lines as needed. *eof is set at the end of the stream,
// *end_of_section when a line starting with "****" is reached. 0 or 2071.
int NextDescriptorToken(run_context* rc, int* eof, int* end_of_section);
