// What a run ended by SIGINT or SIGTERM says about itself: one line that
// tells a partial run from a finished one, and the shell's status for the
// signal as the exit status.
#pragma once

struct run_context;

// Before the totals of an interrupted transfer: the messages committed
// before the stop, and for a load from one file the range that resumes it.
// Prints nothing when no stop was asked for.
void PrintInterrupted(const run_context* rc);

// The exit status of the run: status itself, or 128 + the signal once a
// stop was asked for (after a short line when PrintInterrupted printed none).
int InterruptedStatus(int status);
