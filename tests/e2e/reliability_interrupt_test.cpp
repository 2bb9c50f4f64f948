// Interrupts: SIGINT or SIGTERM during a move ends it after the current
// message with everything done committed and reported; a second signal
// ends the process at once and the queue manager backs its unit out.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "reliability_util.h"

namespace {

constexpr int kTotal = 12;
// Each message waits this long before delivery, so a signal sent while
// message 3 waits meets a run that is mid-move.
const char* const kDelayMs = "700";

class Interrupt : public testing::Test {
protected:
  e2e::qm_env qm;

  void SetUp() override {
    if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
    e2e::run_result r =
        qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\nDEFINE QLOCAL(Q3)\n");
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
    r = rel::PutNumbered(qm, "QM1", "Q1", 1, kTotal);
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  }
  rel::child StartTrove(const std::vector<std::string>& args) {
    std::vector<std::string> argv{e2e::TroveBin(), "-m", "QM1"};
    argv.insert(argv.end(), args.begin(), args.end());
    return rel::Start(argv, qm.Options(), qm.File("trove"));
  }
  // Starts the move and waits until message 3 has been got.
  rel::child StartMidMove(const std::vector<std::string>& args) {
    rel::child c = StartTrove(args);
    EXPECT_GT(c.pid, 0);
    EXPECT_TRUE(rel::WaitDepthAtMost(qm, "QM1", "Q1", kTotal - 3));
    return c;
  }
};

struct stop_case {
  const char* name;
  int signal;
  bool to_file;    // -f out.trv instead of -oQ2
  bool two_inputs; // Q3 (empty) too: the queues are consumed together
};

class CleanStop : public Interrupt, public testing::WithParamInterface<stop_case> {};

TEST_P(CleanStop, CommitsWhatWasDoneAndReportsIt) {
  const stop_case& c = GetParam();
  std::string out = qm.File("out.trv");
  std::vector<std::string> args{"-IQ1", "-D", kDelayMs};
  if (c.two_inputs) args.push_back("-IQ3");
  args.push_back(c.to_file ? "-f" + out : "-oQ2");
  rel::child run = StartMidMove(args);
  kill(run.pid, c.signal);
  e2e::run_result r = rel::Finish(&run);
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);

  rel::tally t{kTotal, {}};
  t.Add(rel::QueuePayloads(qm, "QM1", "Q1"));
  t.Add(c.to_file ? rel::FilePayloads(e2e::ReadFile(out)) : rel::QueuePayloads(qm, "QM1", "Q2"));
  int moved = t.Count(1);
  EXPECT_EQ(t.Missing(), 0);
  EXPECT_EQ(t.Foreign(), 0);
  EXPECT_EQ(t.Shared(0, 1), 0);
  EXPECT_EQ(t.DuplicatesWithin(0) + t.DuplicatesWithin(1), 0);
  EXPECT_GE(moved, 3) << "the current message is finished";
  EXPECT_LT(moved, kTotal) << "the move stopped early";
  EXPECT_EQ(rel::ReportedMessages(r.err, "Read   "), moved) << r.err;
  EXPECT_EQ(rel::ReportedMessages(r.err, "Written"), moved) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, CleanStop,
                         testing::Values(stop_case{"SigintQueue", SIGINT, false, false},
                                         stop_case{"SigtermQueue", SIGTERM, false, false},
                                         stop_case{"SigintFile", SIGINT, true, false},
                                         stop_case{"SigintTwoInputQueues", SIGINT, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Interrupt, ASecondSignalEndsAtOnceAndTheUnitIsBackedOut) {
  rel::child run = StartMidMove({"-IQ1", "-oQ2", "-D", kDelayMs});
  kill(run.pid, SIGINT);
  rel::Sleep(100); // well inside the delay of the current message
  kill(run.pid, SIGINT);
  e2e::run_result r = rel::Finish(&run);
  EXPECT_EQ(r.status, 128 + SIGINT) << e2e::Describe(r);
  EXPECT_EQ(rel::ReportedMessages(r.err, "Read   "), -1) << "no report after the second signal";

  rel::tally t{kTotal, {}};
  t.Add(rel::QueuePayloads(qm, "QM1", "Q1"));
  t.Add(rel::QueuePayloads(qm, "QM1", "Q2"));
  EXPECT_EQ(t.Missing(), 0);
  EXPECT_EQ(t.Count(0), kTotal) << "the open unit went back to the source";
  EXPECT_EQ(t.Count(1), 0);
}

// Started with SIGINT ignored (nohup, a background job), trove leaves it
// so: the move is not stopped by it.
TEST_F(Interrupt, AnIgnoredSigintStaysIgnored) {
  std::vector<std::string> argv{e2e::TroveBin(), "-m", "QM1", "-IQ1", "-oQ2", "-D", "50"};
  rel::child run = rel::Start(argv, qm.Options(), qm.File("trove"), "/dev/null", true);
  ASSERT_TRUE(rel::WaitDepthAtMost(qm, "QM1", "Q1", kTotal - 3));
  kill(run.pid, SIGINT);
  e2e::run_result r = rel::Finish(&run);
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  EXPECT_EQ(rel::ReportedMessages(r.err, "Written"), kTotal) << r.err;
  EXPECT_EQ(qm.Depth("QM1", "Q2"), kTotal);
}

// MQGET's own wait does not end on a signal; the run must not sit out -w.
TEST_F(Interrupt, AStopEndsAnUnlimitedWait) {
  // One input queue waits in MQGET; two are waited on by the consumers.
  const std::vector<std::vector<std::string>> inputs = {{"-IQ1"}, {"-IQ1", "-IQ3"}};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(inputs[i].size());
    if (i > 0) {
      ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q1", 1, kTotal).status, 0);
    }
    std::vector<std::string> args = inputs[i];
    args.insert(args.end(), {"-oQ2", "-w", "-1"});
    rel::child run = StartTrove(args);
    ASSERT_TRUE(rel::WaitDepthAtMost(qm, "QM1", "Q1", 0));
    rel::Sleep(300);
    kill(run.pid, SIGTERM);
    e2e::run_result r = rel::Finish(&run, 30);
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
    EXPECT_EQ(rel::ReportedMessages(r.err, "Written"), kTotal) << r.err;
    EXPECT_EQ(qm.Depth("QM1", "Q2"), kTotal * static_cast<int>(i + 1));
  }
}

} // namespace
