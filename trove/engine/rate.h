// Rate control (-R): a required rate, or the consumption rate of the
// target queue.
#pragma once

struct run_context;

// Called once before the cycle when rate is nonzero; 0, or a reason when
// rate control cannot run.
int RateStart(run_context* rc);
// Called after every processed message when rate is nonzero: may sleep or
// commit. 0, or a commit failure; at the end time it sets stop_flag.
int RateStep(run_context* rc);
