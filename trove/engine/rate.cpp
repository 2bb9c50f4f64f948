// Pacing in one-second periods: a fixed number of messages per second, or
// as many as the consumers of the target queue take.
#include "engine/rate.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "ground/run_context.h"
#include "mq/mq_library.h"
#include "mq/queue_io.h"
#include "mq/reason_text.h"
#include "runtime/clock.h"
#include "runtime/os_posix.h"
#include "runtime/out.h"

namespace {

constexpr std::int32_t kPeriodMs = 1000;
constexpr std::int32_t kInitialGuess = 1000;
constexpr std::int32_t kDepthThreshold = 5000;
constexpr std::int32_t kToleranceMs = 5;
constexpr float kIdleFactor = 2.0f; // a period that took no time at all: the most growth
constexpr float kClampLow = 0.95f;
constexpr float kClampHigh = 1.05f;
constexpr std::int32_t kClampFloor = 500; // below it the target may change freely
constexpr std::int32_t kMinSleepMs = 30;  // shorter sleeps are not worth taking

std::int64_t SystemWallSecs() { return WallSecs(); }

bool Verbose(const run_context* rc) { return (rc->verbose & VERBOSE_RATE) != 0; }

std::uint32_t Tick(const rate_clock* clock) { return static_cast<std::uint32_t>(clock->tick_ms()); }

// The period start is kept in 32 bits, so the difference is taken in 32
// bits too and survives the wrap of the tick.
std::int32_t Elapsed(const run_context* rc, const rate_clock* clock) {
  return static_cast<std::int32_t>(Tick(clock) - rc->rate_period_start);
}

// A target from a product of a count and a factor: cut towards zero, never
// negative, and held within range after a very short period.
std::int32_t Truncate(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= static_cast<float>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

// The target queue's depth; a failed inquiry reads as 0.
std::int32_t TargetDepth(const run_context* rc) {
  const qmgr_slot* q = &rc->qm[rc->out_qm];
  MQLONG selector = MQIA_CURRENT_Q_DEPTH, depth = 0, cc = MQCC_FAILED, reason = MQRC_NONE;
  q->mqi->MQINQ(q->hconn, rc->depth_hobj, 1, &selector, 1, &depth, 0, nullptr, &cc, &reason);
  if (rc->verbose & VERBOSE_API) PrintApiResult("MQINQ", q->qmgr_name, rc->out_queue, reason);
  return cc == MQCC_FAILED ? 0 : depth;
}

int CommitPeriod(run_context* rc) { return rc->use_syncpoint ? CommitUnit(rc) : 0; }

// At or after the end time the run ends normally.
bool EndTimeReached(run_context* rc, const rate_clock* clock) {
  if (rc->rate_end_time == 0 || clock->wall_secs() < rc->rate_end_time) return false;
  Out("Required Rate End Time Reached.\n");
  std::fflush(stdout);
  rc->stop_flag = 1;
  return true;
}

void NextPeriod(run_context* rc, const rate_clock* clock) {
  rc->rate_count = 0;
  rc->rate_period_start = Tick(clock);
}

int FixedStep(run_context* rc, const rate_clock* clock) {
  if (rc->rate_count < rc->rate) return 0;
  std::int32_t elapsed = Elapsed(rc, clock);
  std::int32_t left = kPeriodMs - elapsed;
  if (left < 0)
    Out("Can not achieve %d msgs/second, took %.1f seconds\n", rc->rate,
        static_cast<double>(static_cast<float>(elapsed) / 1000.0f));
  else
    Out("%d msgs sent in %d milliseconds\n", rc->rate, elapsed);
  std::fflush(stdout);
  if (left > 0) clock->sleep_ms(static_cast<std::uint32_t>(left));
  int status = CommitPeriod(rc);
  if (status) return status;
  if (!EndTimeReached(rc, clock)) NextPeriod(rc, clock);
  return 0;
}

// How the target scales with the time the period took: up when it was
// short, down when it ran over (and from then on in small steps only). A
// short period earns no more than one that took no time at all; with a
// millisecond tick 1000 / period would multiply the target by hundreds and
// flood the target queue.
float TimeFactor(run_context* rc, std::int32_t period) {
  std::int32_t left = kPeriodMs - period;
  if (left > kToleranceMs)
    return period == 0 ? kIdleFactor : std::min(kIdleFactor, 1000.0f / static_cast<float>(period));
  if (left < -kToleranceMs) {
    rc->rate_clamp = 1;
    return 1000.0f / static_cast<float>(period);
  }
  return 1.0f;
}

// A flooded target queue: the new target is what its consumers take in a
// second. Processed counts since the last measurement, before which the
// rest of that second was slept out, so it already spans a second or more
// and is never scaled up. A target of 0 cannot be scaled, so it is set.
float FloodFactor(run_context* rc, std::int32_t processed, float f) {
  std::int32_t per_second = Truncate(static_cast<float>(processed) * std::min(f, 1.0f));
  if (rc->rate_guess != 0)
    return static_cast<float>(per_second) / static_cast<float>(rc->rate_guess);
  rc->rate_guess = per_second;
  return 1.0f;
}

// The measurement's line; a target of 0 restarts from what was taken.
void Report(run_context* rc, std::int32_t depth, std::int32_t processed, std::int32_t period) {
  if (processed == 0) {
    Out("Target Queue does not appear to be being processed.\n");
    rc->rate_clamp = 0;
  } else {
    if (depth < kDepthThreshold && rc->rate_guess == 0) rc->rate_guess = processed;
    if (Verbose(rc))
      Out("%5d msgs sent in %4d milliseconds\n", processed, period);
    else
      Out("Message Rate %5d msgs/sec\n", processed);
  }
  std::fflush(stdout);
}

void RestOfPeriod(const run_context* rc, const rate_clock* clock, std::int32_t left) {
  if (left > kMinSleepMs) {
    if (Verbose(rc)) Out("  Sleeping for %d\n", left);
    clock->sleep_ms(static_cast<std::uint32_t>(left));
  } else if (Verbose(rc)) {
    Out("  Sleep skipped\n");
  }
}

// Keeps the predicted depth of the target queue below the target; once per
// period measures what the consumers took and adapts the target.
int DepthStep(run_context* rc, const rate_clock* clock) {
  if (rc->rate_depth + rc->rate_count < rc->rate_guess) return 0;
  int status = CommitPeriod(rc); // consumers only see committed messages
  if (status) return status;
  std::int32_t period = std::max(0, Elapsed(rc, clock));
  std::int32_t depth = TargetDepth(rc);
  // Other applications putting to the target queue can make the balance
  // negative; the consumers took none of ours then.
  std::int32_t processed = std::max(0, rc->rate_depth - depth + rc->rate_count);
  if (Verbose(rc))
    Out("  Period:%d Guess:%d Rate:%d Remain:%d Depth:%d Processed:%d\n", period, rc->rate_guess,
        rc->rate_count, rc->rate_depth, depth, processed);
  rc->rate_depth = depth;
  float f = TimeFactor(rc, period);
  if (depth > kDepthThreshold) f = FloodFactor(rc, processed, f);
  Report(rc, depth, processed, period);
  if (rc->rate_guess < kClampFloor) rc->rate_clamp = 0;
  if (rc->rate_clamp) f = std::clamp(f, kClampLow, kClampHigh);
  if (Verbose(rc)) Out("  Adjust:%.2f\n", static_cast<double>(f));
  rc->rate_guess = Truncate(static_cast<float>(rc->rate_guess) * f);
  RestOfPeriod(rc, clock, kPeriodMs - period);
  if (!EndTimeReached(rc, clock)) NextPeriod(rc, clock);
  return 0;
}

} // namespace

const rate_clock kSystemRateClock = {OsTickMs, SystemWallSecs, OsSleepMs};

int RateStartWith(run_context* rc, const rate_clock* clock) {
  rc->rate_period_start = Tick(clock);
  rc->rate_count = 0;
  rc->rate_clamp = 0;
  rc->rate_guess = kInitialGuess;
  if (rc->rate == -1) rc->rate_depth = TargetDepth(rc);
  rc->rate_end_time = rc->rate_secs > 0 ? clock->wall_secs() + rc->rate_secs : 0;
  return 0;
}

int RateStepWith(run_context* rc, const rate_clock* clock) {
  ++rc->rate_count;
  if (rc->rate > 0) return FixedStep(rc, clock);
  if (rc->rate == -1) return DepthStep(rc, clock);
  return 0;
}

int RateStart(run_context* rc) { return RateStartWith(rc, &kSystemRateClock); }
int RateStep(run_context* rc) { return RateStepWith(rc, &kSystemRateClock); }
