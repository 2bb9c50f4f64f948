// Concurrency: while trove moves messages from Q1 to Q2, four putters fill
// Q1 and four getters drain Q2, all on one queue manager. Every message
// put is then got once, or still on one of the queues, exactly once.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

constexpr int kProcesses = 4; // of each kind
constexpr int kEach = 500;    // messages per putter

TEST(Concurrency, PuttersGettersAndAMoveLoseAndDoubleNothing) {
  if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
  e2e::qm_env qm;
  ASSERT_EQ(qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1) MAXDEPTH(100000)\n"
                               "DEFINE QLOCAL(Q2) MAXDEPTH(100000)\n")
                .status,
            0);
  std::vector<rel::child> putters, getters;
  for (int p = 0; p < kProcesses; ++p) {
    std::string lines;
    for (int i = p * kEach + 1; i <= (p + 1) * kEach; ++i)
      lines += rel::Payload(i) + "\n";
    std::string input = qm.File("put" + std::to_string(p) + ".txt");
    e2e::WriteFile(input, lines);
    e2e::run_options o = qm.Options();
    putters.push_back(rel::Start({e2e::QmliteBin(), "amqsput", "Q1", "QM1", "-t", "50"}, o,
                                 qm.File("putter" + std::to_string(p)), input));
  }
  rel::child mover =
      rel::Start({e2e::TroveBin(), "-m", "QM1", "-IQ1", "-oQ2", "-w", "3", "-t", "50"},
                 qm.Options(), qm.File("trove"));
  // The getters start once the move delivers, so that their wait for a
  // first message does not depend on how fast trove starts.
  for (int waited = 0; qm.Depth("QM1", "Q2") <= 0 && waited < 60000; waited += 10)
    rel::Sleep(10);
  for (int p = 0; p < kProcesses; ++p)
    getters.push_back(rel::Start({e2e::QmliteBin(), "amqsget", "Q2", "QM1", "-w", "4", "-t", "50"},
                                 qm.Options(), qm.File("getter" + std::to_string(p))));
  for (rel::child& c : putters)
    EXPECT_EQ(rel::Finish(&c).status, 0);
  e2e::run_result moved = rel::Finish(&mover);
  EXPECT_EQ(moved.status, 0) << e2e::Describe(moved);
  std::vector<std::string> got;
  for (rel::child& c : getters) {
    e2e::run_result r = rel::Finish(&c);
    EXPECT_EQ(r.status, 0) << e2e::Describe(r);
    for (std::string& line : rel::Lines(r.out))
      got.push_back(line);
  }
  rel::tally t{kProcesses * kEach, {}};
  t.Add(got);
  t.Add(rel::QueuePayloads(qm, "QM1", "Q1"));
  t.Add(rel::QueuePayloads(qm, "QM1", "Q2"));
  EXPECT_EQ(t.Missing(), 0);
  EXPECT_EQ(t.Foreign(), 0);
  EXPECT_EQ(t.Count(0) + t.Count(1) + t.Count(2), kProcesses * kEach) << "each exactly once";
  EXPECT_GT(t.Count(0), 0) << "the getters took part";
  EXPECT_GT(rel::ReportedMessages(moved.err, "Written"), 0) << moved.err;
}

} // namespace
