// Delimited (non-format) input files: the part of the reader the transfer
// loop calls.
#pragma once

struct run_context;

// Checks and prepares the four delimiters once per run; 0 or 3229 with
// msg_text.
int PrepareDelimiters(run_context* rc);
// Reads the next delimited message: msg_data / msg_len / cur_msg, or
// stop_flag at the end of the file. 0 or a reason.
int ReadDelimitedMessage(run_context* rc);
