// The -L argument: output file limits by message count, size and age.
#pragma once

struct run_context;

// Parses the text after "-L" into limits_active, limit_msgs, limit_size
// and limit_age. The first call in a run clears all three limits. Returns
// 1 when accepted, 0 after printing the refusal on standard error.
int ParseLimits(run_context* rc, const char* arg);
