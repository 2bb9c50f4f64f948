// Log mode: rebuilding the messages once put to a queue from the text form
// of the queue manager's recovery log.
#pragma once

struct run_context;

// Opens the log source (a dump file, or the dump utility on a pipe) for the
// named queue (or null); 0 or a reason.
int StartLogMode(run_context* rc, const char* queue_name);
