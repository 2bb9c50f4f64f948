// Units of work against qmlite: a failing batch is rolled back whole, and a
// message that was backed out often enough goes to the backout queue.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

class MqSyncpoint : public testing::Test {
protected:
  e2e::qm_env qm;

  void SetUp() override {
    if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
  }
  void Setup(const std::string& mqsc) {
    e2e::run_result r = qm.MakeQmgr("QM1", mqsc);
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  }
  void PutLines(const std::string& queue, int count) {
    std::string lines;
    for (int i = 1; i <= count; ++i) lines += "message " + std::to_string(i) + "\n";
    e2e::run_result r = qm.Qmlite({"amqsput", queue, "QM1"}, lines);
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  }
  // Browses a queue into a file; -OB keeps messages at the backout
  // threshold in the file instead of requeueing them.
  std::string Unload(const std::string& queue) {
    std::string file = qm.File(queue + ".trv");
    e2e::run_result r = qm.Trove({"-m", "QM1", "-i" + queue, "-F" + file, "-OB"});
    EXPECT_EQ(r.status, 0) << e2e::Describe(r);
    return e2e::FileBody(e2e::ReadFile(file));
  }
};

// The lines of a message file that a queue manager never changes: the
// message ids and the data (BackoutCount grows with every backout).
std::string IdsAndData(const std::string& body) {
  std::istringstream in(body);
  std::string line, kept;
  while (std::getline(in, line))
    if (line.rfind("A MSI ", 0) == 0 || line.rfind("X ", 0) == 0) kept += line + "\n";
  return kept;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Twelve messages in batches of three onto a queue that holds ten: the
// fourth batch fails on its second put and is backed out on both sides.
TEST_F(MqSyncpoint, FailedBatchIsRolledBackAndNothingIsLostOrDoubled) {
  Setup("DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2) MAXDEPTH(10)\n");
  PutLines("Q1", 12);
  std::string original = Unload("Q1");
  e2e::run_result r = qm.Trove({"-m", "QM1", "-IQ1", "-oQ2", "-t", "3"});
  EXPECT_EQ(r.status, e2e::ExitStatus(2053)) << e2e::Describe(r);
  EXPECT_NE(r.err.find("MQPUT(Q2) failed RC(2053) Queue full\n"), std::string::npos) << r.err;
  std::size_t rolled = r.err.find("\nOperation rolled back, completed operations as follows:\n");
  ASSERT_NE(rolled, std::string::npos) << r.err;
  std::string after = r.err.substr(rolled);
  EXPECT_NE(after.find("Read    - Files:   0  Messages:      9"), std::string::npos) << after;
  EXPECT_NE(after.find("Written - Files:   0  Messages:      9"), std::string::npos) << after;
  EXPECT_EQ(qm.Depth("QM1", "Q2"), 9);
  EXPECT_EQ(qm.Depth("QM1", "Q1"), 3);
  // The first nine moved, the last three stayed, in their order, once each.
  std::string moved = Unload("Q2"), left = Unload("Q1");
  EXPECT_EQ(IdsAndData(moved + left), IdsAndData(original));
  EXPECT_EQ(Count(left, "A BOC 1\n"), 2); // the 10th and 11th were got, then backed out
  EXPECT_EQ(Count(moved, "A BOC 0\n"), 9);
}

struct requeue_case {
  const char* name;
  std::vector<std::string> extra;
  int left_on_input;
  int to_output;
  int to_backout;
};

TEST_F(MqSyncpoint, BackedOutMessageGoesToTheBackoutQueueAtTheThreshold) {
  const requeue_case cases[] = {
      {"requeued", {"-IQ1"}, 0, 0, 1},
      {"-OB keeps it in the flow", {"-IQ1", "-OB"}, 0, 1, 0},
      // A browse leaves the message where it is, so it is copied like any
      // other instead of being duplicated onto the backout queue.
      {"browse copies it", {"-iQ1"}, 1, 1, 0},
  };
  Setup("DEFINE QLOCAL(BOQ)\nDEFINE QLOCAL(Q2)\nDEFINE QLOCAL(QOFF) PUT(DISABLED)\n"
        "DEFINE QLOCAL(Q1) BOQNAME(BOQ) BOTHRESH(2)\n");
  for (const requeue_case& c : cases) {
    SCOPED_TRACE(c.name);
    qm.Qmlite({"runmqsc", "QM1"}, "CLEAR QLOCAL(Q1)\nCLEAR QLOCAL(Q2)\nCLEAR QLOCAL(BOQ)\n");
    PutLines("Q1", 1);
    // Two runs whose put fails back the get out twice.
    for (int i = 0; i < 2; ++i) {
      e2e::run_result r = qm.Trove({"-m", "QM1", "-IQ1", "-oQOFF"});
      ASSERT_EQ(r.status, e2e::ExitStatus(2051)) << e2e::Describe(r);
    }
    EXPECT_NE(Unload("Q1").find("A BOC 2\n"), std::string::npos);
    std::vector<std::string> args{"-m", "QM1", "-oQ2"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    e2e::run_result r = qm.Trove(args);
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
    EXPECT_EQ(qm.Depth("QM1", "Q1"), c.left_on_input);
    EXPECT_EQ(qm.Depth("QM1", "Q2"), c.to_output);
    EXPECT_EQ(qm.Depth("QM1", "BOQ"), c.to_backout);
  }
}

} // namespace
