// Rate control against a clock the test moves: when a period ends, what it
// prints, how long it sleeps, what it commits and how the target of -R *
// follows the consumers of the target queue.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/rate.h"
#include "fakes/fake_verbs.h"
#include "ground/run_context.h"

namespace {

using fake::g_qm;

// Wall seconds follow the tick, from an arbitrary start.
struct test_clock {
  // The tick counts milliseconds and wall seconds are wall_base + tick / 1000, so a fresh clock
  // reads 1'700'005'000. The tick is 64 bits wide here, while the tests compare period starts in
  // 32 bits.
  std::uint64_t tick = 5'000'000;
  std::int64_t wall_base = 1'700'000'000;
  std::vector<std::uint32_t> sleeps;
};
// Global because the lambdas below capture nothing and have no other way to reach the state. SetUp
// replaces it, so no test sees time left over from another.
test_clock g_clock;

const rate_clock kTestClock = {
    [] { return g_clock.tick; },
    [] { return g_clock.wall_base + static_cast<std::int64_t>(g_clock.tick / 1000); },
    [](std::uint32_t ms) {
      // The sleep takes no real time, but the tick must still move by ms. Otherwise the next
      // period would start too early and the wall clock would never reach an end time.
      g_clock.sleeps.push_back(ms);
      g_clock.tick += ms;
    }};

class Rate : public testing::Test {
protected:
  MqVerbs verbs = fake::Table();
  // Must stay declared before rc, which is initialized from it.
  std::unique_ptr<run_context> owner = std::make_unique<run_context>();
  run_context* rc = owner.get();

  void SetUp() override {
    g_qm.Reset();
    g_clock = test_clock{};
    InitRunContext(rc);
    // Both connections share one fake verb table and differ in handle (10 and 11) and name, so an
    // error text shows which one was used.
    for (int i = 0; i < 2; ++i) {
      rc->qm[i].mqi = &verbs;
      rc->qm[i].hconn = 10 + i;
      std::strcpy(rc->qm[i].qmgr_name, i ? "QM2" : "QM1");
    }
    std::strcpy(rc->out_queue, "TARGET");
    // The value 77 is arbitrary. The start test checks that MQINQ receives this very handle.
    rc->depth_hobj = 77;
  }
  // Scripts a successful MQINQ whose one integer result is the given depth.
  void Depth(MQLONG depth) { g_qm.Answer("MQINQ", {MQCC_OK, MQRC_NONE, -1, {}, {depth}}); }
  // One step after the message took ms; what it printed.
  std::string Step(std::uint64_t ms, int* status = nullptr) {
    // Time moves before the step, so the period the step measures includes this message's ms. The
    // capture opened below must be ended by GetCapturedStdout before another Step can begin one.
    g_clock.tick += ms;
    testing::internal::CaptureStdout();
    int s = RateStepWith(rc, &kTestClock);
    if (status) *status = s;
    return testing::internal::GetCapturedStdout();
  }
};

// Only a rate of -1 inquires the depth here, and an end time is set only when rate_secs is
// positive. With secs 60 the end is 1'700'005'060, and without a limit it stays 0.
TEST_F(Rate, StartReadsTheDepthAndSetsTheEndTime) {
  struct start_case {
    std::int32_t rate, secs;
    std::int32_t depth_read; // what MQINQ answers for -R *
    std::int32_t expected_depth;
    std::int64_t expected_end; // relative to the wall clock at the start
    const char* verbs;
  };
  const start_case cases[] = {
      {100, 0, 0, 0, 0, ""},
      {100, 60, 0, 0, 60, ""},
      {-1, -1, 42, 42, 0, "MQINQ"}, // -R *:* has no end time
      {-1, 5, 7, 7, 5, "MQINQ"},
  };
  for (const start_case& c : cases) {
    g_qm.Reset();
    rc->rate = c.rate;
    rc->rate_secs = c.secs;
    rc->rate_depth = 0;
    if (c.rate == -1) Depth(c.depth_read);
    // The fake clock stands still unless moved, so this reading is exactly the one the start uses.
    std::int64_t wall = kTestClock.wall_secs();
    EXPECT_EQ(RateStartWith(rc, &kTestClock), 0);
    // The target of 1000 is set for fixed rates too, although they do not show it in this table.
    EXPECT_EQ(rc->rate_guess, 1000);
    EXPECT_EQ(rc->rate_period_start, static_cast<std::uint32_t>(g_clock.tick));
    EXPECT_EQ(rc->rate_depth, c.expected_depth) << c.rate;
    EXPECT_EQ(rc->rate_end_time, c.expected_end ? wall + c.expected_end : 0) << c.secs;
    EXPECT_EQ(g_qm.Verbs(), c.verbs);
  }
  g_qm.Reset();
  rc->rate = -1;
  // The failed answer carries 99 and rate_depth still holds 7 from the last row. Reading 0 proves
  // that neither the answer's value nor the old depth is kept.
  g_qm.Answer("MQINQ", {MQCC_FAILED, MQRC_HOBJ_ERROR, -1, {}, {99}});
  RateStartWith(rc, &kTestClock);
  EXPECT_EQ(rc->rate_depth, 0) << "a failed inquiry reads as an empty queue";
  // An ASSERT, because the next lines index the first call.
  ASSERT_EQ(g_qm.Calls("MQINQ").size(), 1u);
  EXPECT_EQ(g_qm.Calls("MQINQ")[0]->hobj, 77);
  EXPECT_EQ(g_qm.Calls("MQINQ")[0]->selectors, std::vector<MQLONG>{MQIA_CURRENT_Q_DEPTH});
}

TEST_F(Rate, FixedRatePeriods) {
  struct period_case {
    std::uint64_t took_ms; // time of the period's messages
    const char* line;
    std::vector<std::uint32_t> sleeps;
  };
  // A period under 1000 ms sleeps for the rest of the second: 400 leaves 600. Exactly 1000 leaves
  // nothing to sleep and still counts as achieved. Above that the line changes and shows one
  // decimal, so 2049 prints as 2.0.
  const period_case cases[] = {
      {400, "3 msgs sent in 400 milliseconds\n", {600}},
      {950, "3 msgs sent in 950 milliseconds\n", {50}},
      {1000, "3 msgs sent in 1000 milliseconds\n", {}},
      {1300, "Can not achieve 3 msgs/second, took 1.3 seconds\n", {}},
      {2049, "Can not achieve 3 msgs/second, took 2.0 seconds\n", {}},
  };
  for (const period_case& c : cases) {
    rc->rate = 3;
    RateStartWith(rc, &kTestClock);
    g_clock.sleeps.clear();
    // The first two messages must print nothing, since the period ends on the third. Integer
    // division loses a remainder, which the third step makes up: 1000 is split into 333, 333 and
    // 334.
    EXPECT_EQ(Step(c.took_ms / 3), "");
    EXPECT_EQ(Step(c.took_ms / 3), "");
    EXPECT_EQ(Step(c.took_ms - 2 * (c.took_ms / 3)), c.line);
    EXPECT_EQ(g_clock.sleeps, c.sleeps) << c.took_ms;
    EXPECT_EQ(rc->rate_count, 0);
    // The new period starts after the sleep, so the rest is not charged to the next messages.
    EXPECT_EQ(rc->rate_period_start, static_cast<std::uint32_t>(g_clock.tick));
    EXPECT_EQ(rc->stop_flag, 0);
  }
}

// The step that fills the period commits, whatever rate_count was before. One message of two
// leaves the verb list empty, the second adds MQCMIT and clears txn_count.
TEST_F(Rate, FixedRateCommitsEachPeriodUnderSyncpoint) {
  rc->rate = 2;
  rc->use_syncpoint = 1;
  rc->txn_limit = -1;
  rc->txn_count = 2;
  RateStartWith(rc, &kTestClock);
  Step(10);
  EXPECT_EQ(g_qm.Verbs(), "");
  Step(10);
  EXPECT_EQ(g_qm.Verbs(), "MQCMIT");
  EXPECT_EQ(rc->txn_count, 0);

  // The count restarted at 0, so two more steps are needed to reach the failing commit. Its reason
  // becomes the step's status and msg_text names the first connection.
  g_qm.Answer("MQCMIT", {MQCC_FAILED, MQRC_CONNECTION_BROKEN});
  int status = 0;
  Step(10);
  Step(10, &status);
  EXPECT_EQ(status, MQRC_CONNECTION_BROKEN);
  EXPECT_EQ(std::string(rc->msg_text), "MQCMIT(QM1) failed RC(2009) Connection broken");
}

TEST_F(Rate, EndTimeEndsTheRunAfterItsPeriods) {
  rc->rate = 2;
  rc->rate_secs = 2;
  // Starting on a whole second makes the count exact. Each period is 100 ms of messages plus 900
  // ms of sleep, so the wall clock is at start + 2 after the second sleep, and the end is noticed
  // in that same step.
  g_clock.tick = 7'000'000; // on a second boundary of the wall clock
  RateStartWith(rc, &kTestClock);
  std::string out;
  int periods = 0;
  // The bound of 10 keeps a run whose end time is missed from looping forever.
  while (!rc->stop_flag && periods < 10) {
    out += Step(50);
    out += Step(50);
    ++periods;
  }
  EXPECT_EQ(periods, 2);
  EXPECT_EQ(out, "2 msgs sent in 100 milliseconds\n2 msgs sent in 100 milliseconds\n"
                 "Required Rate End Time Reached.\n");
}

TEST_F(Rate, OtherNegativeRatesPaceNothing) {
  rc->rate = -7;
  RateStartWith(rc, &kTestClock);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(Step(100), "");
  EXPECT_TRUE(g_clock.sleeps.empty());
  EXPECT_EQ(g_qm.Verbs(), "");
}

// -R *: one measurement, with every line of -v r.
struct depth_case {
  const char* name;
  // The target depth, the depth left by the previous measurement and the messages put since,
  // including the one of the measuring step.
  std::int32_t guess, remain, count; // state before the measuring step
  // When 1, a change of the target is held to 5 percent: an adjustment of 2.00 becomes 1.05.
  std::int32_t clamp;
  std::uint64_t period_ms;
  MQLONG depth;
  const char* out;
  std::int32_t guess_after, clamp_after;
  std::vector<std::uint32_t> sleeps;
};

const depth_case kDepthCases[] = {
    {"short period doubles",
     1000,
     0,
     1000,
     0,
     500,
     200,
     "  Period:500 Guess:1000 Rate:1000 Remain:0 Depth:200 Processed:800\n"
     "  800 msgs sent in  500 milliseconds\n  Adjust:2.00\n  Sleeping for 500\n",
     2000,
     0,
     {500}},
    {"no time at all",
     1000,
     0,
     1000,
     0,
     0,
     0,
     "  Period:0 Guess:1000 Rate:1000 Remain:0 Depth:0 Processed:1000\n"
     " 1000 msgs sent in    0 milliseconds\n  Adjust:2.00\n  Sleeping for 1000\n",
     2000,
     0,
     {1000}},
    {"overrun switches the clamp on",
     1000,
     0,
     1000,
     0,
     1250,
     100,
     "  Period:1250 Guess:1000 Rate:1000 Remain:0 Depth:100 Processed:900\n"
     "  900 msgs sent in 1250 milliseconds\n  Adjust:0.95\n  Sleep skipped\n",
     950,
     1,
     {}},
    {"clamp limits growth",
     1000,
     0,
     1000,
     1,
     500,
     0,
     "  Period:500 Guess:1000 Rate:1000 Remain:0 Depth:0 Processed:1000\n"
     " 1000 msgs sent in  500 milliseconds\n  Adjust:1.05\n  Sleeping for 500\n",
     1050,
     1,
     {500}},
    {"within the tolerance",
     1000,
     0,
     1000,
     0,
     1004,
     0,
     "  Period:1004 Guess:1000 Rate:1000 Remain:0 Depth:0 Processed:1000\n"
     " 1000 msgs sent in 1004 milliseconds\n  Adjust:1.00\n  Sleep skipped\n",
     1000,
     0,
     {}},
    {"a short rest is skipped",
     1000,
     0,
     1000,
     0,
     975,
     0,
     "  Period:975 Guess:1000 Rate:1000 Remain:0 Depth:0 Processed:1000\n"
     " 1000 msgs sent in  975 milliseconds\n  Adjust:1.03\n  Sleep skipped\n",
     1025,
     0,
     {}},
    {"a short period earns no more than no time at all",
     1000,
     0,
     1000,
     0,
     39,
     0,
     "  Period:39 Guess:1000 Rate:1000 Remain:0 Depth:0 Processed:1000\n"
     " 1000 msgs sent in   39 milliseconds\n  Adjust:2.00\n  Sleeping for 961\n",
     2000,
     0,
     {961}},
    {"nobody consumes",
     1000,
     0,
     1000,
     1,
     200,
     1000,
     "  Period:200 Guess:1000 Rate:1000 Remain:0 Depth:1000 Processed:0\n"
     "Target Queue does not appear to be being processed.\n  Adjust:2.00\n"
     "  Sleeping for 800\n",
     2000,
     0,
     {800}},
    {"flooded: the target becomes the consumers' rate",
     4000,
     6000,
     1000,
     0,
     1000,
     6000,
     "  Period:1000 Guess:4000 Rate:1000 Remain:6000 Depth:6000 Processed:1000\n"
     " 1000 msgs sent in 1000 milliseconds\n  Adjust:0.25\n  Sleep skipped\n",
     1000,
     0,
     {}},
    {"flooded after a short period: what was taken is not scaled up",
     4000,
     6000,
     1000,
     0,
     100,
     6800,
     "  Period:100 Guess:4000 Rate:1000 Remain:6000 Depth:6800 Processed:200\n"
     "  200 msgs sent in  100 milliseconds\n  Adjust:0.05\n  Sleeping for 900\n",
     200,
     0,
     {900}},
    {"flooded and nobody consumes: the target drops to 0",
     4000,
     6000,
     1000,
     0,
     1000,
     7000,
     "  Period:1000 Guess:4000 Rate:1000 Remain:6000 Depth:7000 Processed:0\n"
     "Target Queue does not appear to be being processed.\n  Adjust:0.00\n  Sleep skipped\n",
     0,
     0,
     {}},
    {"target 0 and flooded: stays 0, one message a period",
     0,
     6000,
     1,
     0,
     10,
     6001,
     "  Period:10 Guess:0 Rate:1 Remain:6000 Depth:6001 Processed:0\n"
     "Target Queue does not appear to be being processed.\n  Adjust:1.00\n"
     "  Sleeping for 990\n",
     0,
     0,
     {990}},
    {"target 0 and flooded, consumers back",
     0,
     6000,
     1,
     0,
     500,
     5801,
     "  Period:500 Guess:0 Rate:1 Remain:6000 Depth:5801 Processed:200\n"
     "  200 msgs sent in  500 milliseconds\n  Adjust:1.00\n  Sleeping for 500\n",
     200,
     0,
     {500}},
    {"target 0 restarts from what was taken",
     0,
     100,
     1,
     1,
     1000,
     50,
     "  Period:1000 Guess:0 Rate:1 Remain:100 Depth:50 Processed:51\n"
     "   51 msgs sent in 1000 milliseconds\n  Adjust:1.00\n  Sleep skipped\n",
     51,
     0,
     {}},
    {"others put to the target: nothing counted as taken",
     4000,
     6000,
     1000,
     0,
     1000,
     8000,
     "  Period:1000 Guess:4000 Rate:1000 Remain:6000 Depth:8000 Processed:0\n"
     "Target Queue does not appear to be being processed.\n  Adjust:0.00\n  Sleep skipped\n",
     0,
     0,
     {}},
};

TEST_F(Rate, DepthFollowingMeasurements) {
  rc->verbose = VERBOSE_RATE;
  for (const depth_case& c : kDepthCases) {
    g_qm.Reset();
    g_clock.sleeps.clear();
    rc->rate = -1;
    rc->rate_guess = c.guess;
    rc->rate_depth = c.remain;
    // One less than the row says, because the step adds its own message before it measures.
    rc->rate_count = c.count - 1;
    rc->rate_clamp = c.clamp;
    // RateStartWith is not called, so the period start is set by hand. The measured period is then
    // exactly period_ms.
    rc->rate_period_start = static_cast<std::uint32_t>(g_clock.tick);
    Depth(c.depth);
    EXPECT_EQ(Step(c.period_ms), c.out) << c.name;
    EXPECT_EQ(rc->rate_guess, c.guess_after) << c.name;
    EXPECT_EQ(rc->rate_clamp, c.clamp_after) << c.name;
    // The depth just read becomes the remain of the next measurement.
    EXPECT_EQ(rc->rate_depth, c.depth) << c.name;
    EXPECT_EQ(g_clock.sleeps, c.sleeps) << c.name;
    EXPECT_EQ(rc->rate_count, 0) << c.name;
  }
}

TEST_F(Rate, DepthFollowingWaitsForThePredictedDepthAndCommitsFirst) {
  rc->rate = -1;
  rc->use_syncpoint = 1;
  rc->txn_count = 3;
  Depth(998);
  RateStartWith(rc, &kTestClock);
  // Drops the inquiry made by the start, so the verb checks below see the steps alone.
  g_qm.calls.clear();
  EXPECT_EQ(Step(5), "");
  EXPECT_EQ(g_qm.Verbs(), "") << "998 + 1 is still below the target of 1000";
  // The second message predicts 998 + 2 = 1000, which reaches the target. The real depth of 400
  // means 600 were taken. The commit must precede the inquiry, because consumers cannot get
  // uncommitted messages.
  Depth(400);
  EXPECT_EQ(Step(5), "Message Rate   600 msgs/sec\n");
  EXPECT_EQ(g_qm.Verbs(), "MQCMIT MQINQ");
  EXPECT_EQ(rc->txn_count, 0);
}

TEST_F(Rate, TickWrapKeepsThePeriod) {
  rc->rate = 1;
  // After 300 ms the low 32 bits of the tick read 44. Unsigned subtraction of 0xFFFFFF00 from 44
  // still gives 300, so the sleep is 700.
  g_clock.tick = 0xFFFFFF00u; // 256 ms before the 32-bit tick wraps
  RateStartWith(rc, &kTestClock);
  EXPECT_EQ(Step(300), "1 msgs sent in 300 milliseconds\n");
  EXPECT_EQ(g_clock.sleeps, std::vector<std::uint32_t>{700});
}

} // namespace
