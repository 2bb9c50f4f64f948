// The checks that the options of a command line fit together, made once the
// whole line has been scanned, and the flags derived from the options.
#pragma once

struct run_context;

// Returns 1 when the run may go on. Otherwise prints the refusal and
// returns 0 with *exit_code set (2046, or 0 for the selector refusals).
int CheckOptions(run_context* rc, int* exit_code);
