// The option scanner: walks argv, recognises help requests, and hands every
// option to its handler through the one option table.
#pragma once

struct run_context;

// Scans the command line into rc. Returns 1 when the run goes on to the
// option checks; 0 when it ends here, with *exit_code set: 0 for an empty
// command line (brief usage shown), --help and --version; 2046 for a stray
// argument, a refused option or a help display.
int ScanCommandLine(run_context* rc, int argc, char** argv, int* exit_code);

// Echoes argv to standard output when OSTRA_TROVE_PARMS is set, with the
// -U password shown as asterisks.
void EchoArguments(int argc, char** argv);
