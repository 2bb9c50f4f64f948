// Generic unload and load: every matching queue to a file of its own, and a
// directory of such files back to their queues.
#pragma once

struct run_context;

int GenericUnload(run_context* rc);
int GenericLoad(run_context* rc);
