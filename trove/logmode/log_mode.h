// Log mode: rebuilding the messages once put to a queue from the text form
// of the queue manager's recovery log.
#pragma once

struct run_context;

// Opens the log source for the named queue (or null): the dump file named
// by log_file, or the dump utility on a pipe when log_file is empty or
// names a log directory. Clears the scan state. 0 or a reason (2046, 2208,
// 2195) after its message.
int StartLogMode(run_context* rc, const char* queue_name);

// Starts $MQ_INSTALLATION_PATH/bin/dmpmqlog with the arguments of the -j
// parameter (never through a shell), its standard output and error on the
// pipe log_pipe. 0, 2046 (no installation path) or 2195.
int RunDmpmqlog(run_context* rc);
