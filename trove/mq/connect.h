// Connecting a queue manager slot: library choice, MQCONNX, inquiry.
#pragma once

struct run_context;

// 0 when connected, 2012 when the library was not loaded or bound,
// otherwise the reason of MQCONNX (a warning's reason too).
int ConnectQmgr(run_context* rc, int slot);
// Ends the connection of a slot when it has one; prints the MQDISC result
// line under API tracing. The result does not change the run's status.
void DisconnectQmgr(run_context* rc, int slot);
