// The switch from one output file of a series to the next under a unit of
// work: a file is ended only once every message in it is committed.
#pragma once

#include "mqi/mqi.h"

struct run_context;

// Closes the open output file that its limits ended (the message, size or
// age limit, reached with the message just written or while waiting for
// the next one). Under syncpoint the unit of work is committed first, the
// file's data on the disk before it, so that no later backout can leave a
// message both on its queue and in a file that reads as complete. Only
// where no message has been got that is not yet written. 0 or a reason.
int CloseFilledFile(run_context* rc);

// Before a message is written: the open file has too little room for it
// under the size limit. A message not yet taken off its queue (browsed) is
// let wait while the file is committed and closed; one already got in the
// unit goes to the next file when the open file holds no uncommitted
// message, and otherwise into this one, which is then closed after it
// (out_full). 0 or a reason.
int SwitchBeforeWrite(run_context* rc);

// Before the get of the next message into a unit whose messages are in the
// open file: *most is the longest message the get may take (-1: any), so
// that a longer one stays on its queue while the file is committed and
// closed. A file with room for none is committed and closed now. 0 or a
// reason.
int RoomForNextGet(run_context* rc, MQLONG* most);
