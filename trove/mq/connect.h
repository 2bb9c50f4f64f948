// Connecting a queue manager slot: library choice, MQCONNX, inquiry.
#pragma once

struct run_context;

// The status of a connection that needs a password which cannot be read
// (standard input is not a terminal): no MQCONNX is made and the run must
// not go on with the slot.
inline constexpr int NO_PASSWORD_STATUS = 2035; // MQRC_NOT_AUTHORIZED

// 0 when connected, 2012 when the library was not loaded or bound,
// NO_PASSWORD_STATUS when a prompted password could not be read, otherwise
// the reason of MQCONNX (a warning's reason too). A slot without a verb
// table is given its own (SlotVerbTable).
int ConnectQmgr(run_context* rc, int slot);
// After a connection: the queue manager's own name, command level and
// platform into the slot; left as they were when the inquiry fails.
void InquireQmgr(run_context* rc, int slot);
// Ends the connection of a slot when it has one; prints the MQDISC result
// line under API tracing. The result does not change the run's status.
void DisconnectQmgr(run_context* rc, int slot);
