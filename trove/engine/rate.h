// Rate control (-R): a required rate, or the consumption rate of the
// target queue.
#pragma once

#include <cstdint>

struct run_context;

// The time sources of rate control; tests give their own.
struct rate_clock {
  std::uint64_t (*tick_ms)();  // monotonic milliseconds
  std::int64_t (*wall_secs)(); // seconds since 1970
  void (*sleep_ms)(std::uint32_t);
};

// The operating system's clock.
extern const rate_clock kSystemRateClock;

// Called once before the cycle when rate is nonzero: starts the first
// period, reads the target depth for -R *, sets the end time of a duration.
// Always 0.
int RateStart(run_context* rc);
int RateStartWith(run_context* rc, const rate_clock* clock);

// Called after every processed message when rate is nonzero. At the end of
// a period it reports, sleeps the rest of the second and commits. 0, or the
// reason of a failed commit; at the end time it prints the end line and sets
// stop_flag (status 0). A negative rate other than -1 paces nothing.
int RateStep(run_context* rc);
int RateStepWith(run_context* rc, const rate_clock* clock);
