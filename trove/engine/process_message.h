// Per-message processing: counting, selection, output file preparation,
// delivery to exactly one sink, rotation, range end and batching.
#pragma once

#include "mqi/mqi.h"

struct run_context;
struct queue_handle;

// Processes the current message (cur_msg, msg_data, msg_len). May set
// stop_flag (end of the message range). 0 or a reason.
int ProcessMessage(run_context* rc, queue_handle* input_queue, int interactive);

// Delay, header stripping (-h), then one sink: the summary, the backout
// requeue queue, the output queue(s) or the message file writer.
int DeliverMessage(run_context* rc, queue_handle* input_queue);

// Removes a dead-letter header and then a transmission header from the
// current message when its Format names them and the data holds the whole
// header; a shorter message is left as it is.
void StripHeaders(run_context* rc);

// The current message's Format names a dead-letter (transmission) header
// and its data holds the whole header, so its fields may be read.
bool HoldsDeadLetterHeader(const run_context* rc);
bool HoldsXmitHeader(const run_context* rc);

// True for the CCSIDs of EBCDIC code pages.
bool IsEbcdicCcsid(MQLONG ccsid);

// Converts the version-1 fields of a descriptor taken from a header in
// place: character fields through the EBCDIC display table when ebcdic,
// integer fields byte-reversed when swap. Identifiers stay as they are.
void ConvertMqmd(MQMD* md, int swap, int ebcdic);
