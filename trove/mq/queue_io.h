// Get, put and syncpoint on the queue manager connections of a run.
#pragma once

#include "mqi/mqi.h"

struct run_context;
struct queue_handle;

// The get options of a read of the input queue: a browse or a destructive
// get, of the next message or the one under the cursor, in syncpoint or not.
MQLONG QueueGetOptions(const run_context* rc, int under_cursor);
// One MQGET into cur_msg / msg_buf with gmo's options, waiting up to
// wait_ms (0: not at all). most, when not -1, is the longest message taken:
// without MQGMO_ACCEPT_TRUNCATED_MSG a longer one stays on its queue and
// comes back as MQRC_TRUNCATED_MSG_FAILED with its length in msg_len.
// Returns the reason; a warning that still delivered the message comes
// back as MQRC_NOT_CONVERTED.
MQLONG GetAttempt(run_context* rc, queue_handle* input_queue, MQGMO* gmo, MQLONG wait_ms,
                  MQLONG most = -1);
// A failed get: reason, with its text in msg_text.
int GetFailed(run_context* rc, const queue_handle* input_queue, MQLONG reason);
// True when the input queue is read by browsing: a copy, a selection
// taken under the cursor, or a move outside syncpoint that removes each
// message after its delivery.
bool BrowsesInput(const run_context* rc);
// Removes the message under the browse cursor, outside syncpoint, without
// copying its data. 0 also when another application took it first;
// otherwise the reason with msg_text set.
int RemoveBrowsedMessage(run_context* rc, queue_handle* input_queue);
// Puts the current message to the output side; input_queue (or null)
// supplies the handle whose saved context is passed.
int PutQueueMessage(run_context* rc, queue_handle* input_queue);
// Sends a message whose backout count reached the threshold to the input
// queue's backout requeue queue.
int RequeueToBackout(run_context* rc, queue_handle* input_queue, MQMD* md, const char* data,
                     int length);
int CommitQmgr(run_context* rc, int slot);
int BackoutQmgr(run_context* rc, int slot);
// Commits the unit of work: the output queue manager first, then the input.
int CommitUnit(run_context* rc);
// Backs the unit of work out after a failure: the output queue manager
// first, then the input one even when the first backout failed (left open,
// the disconnection would commit the gets). Marks the run rolled back.
void BackoutUnit(run_context* rc);

// One MQPUT of the current message to hobj on the output queue manager,
// after the CFH3 update, the -Ct put times and the -A overrides; repeated
// synchronously when asynchronous put is refused, and with a version-1
// descriptor when a PCF header is refused. Names are for the trace line.
void PutOnce(run_context* rc, MQHOBJ hobj, const char* qmgr_name, const char* queue_name,
             MQPMO* pmo, MQLONG* cc, MQLONG* reason);
// The Version field of an MQCFH at the start of data (offset 8), read in
// the message's own integer encoding; -1 when length is too short to hold
// it, so that a short message is never read past its end.
MQLONG CfhVersion(const MQMD* md, const void* data, MQLONG length);
