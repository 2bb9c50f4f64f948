// Rate control following the consumers of the target queue, against a
// consumer running beside it: the rates of the last periods are bounded,
// over however many periods the run made. The other rate cases are data
// in tests/cases. Bounds are generous; the point is the behaviour, not the
// speed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"

namespace {

// The target is deeper than the depth at which -R * stops feeding it.
const char* const kQueues = "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2) MAXDEPTH(100000)\n";

// The numbers of the lines made of prefix, a number (perhaps padded with
// blanks) and suffix; lines of another form are left out.
std::vector<int> Numbers(const std::string& text, const std::string& prefix,
                         const std::string& suffix) {
  std::vector<int> found;
  for (const std::string& line : rel::Lines(text)) {
    if (line.size() <= prefix.size() + suffix.size() || line.rfind(prefix, 0) != 0 ||
        !line.ends_with(suffix))
      continue;
    std::string middle = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    std::size_t digits = middle.find_first_not_of(' ');
    if (digits == std::string::npos ||
        middle.find_first_not_of("0123456789", digits) != std::string::npos)
      continue;
    found.push_back(std::stoi(middle.substr(digits)));
  }
  return found;
}

class RateRun : public testing::Test {
protected:
  e2e::qm_env qm;

  void SetUp() override {
    if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
    e2e::run_result r = qm.MakeQmgr("QM1", kQueues);
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  }
  void Put(const std::string& queue, int count) {
    e2e::run_result r =
        qm.Qmlite({"amqsput", queue, "QM1", "-n", std::to_string(count), "-s", "20"});
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  }
  e2e::run_result Trove(std::vector<std::string> args) {
    args.insert(args.begin(), {"-m", "QM1", "-iQ1", "-oQ2"});
    return qm.Trove(args);
  }
};

// A consumer taking 200 messages a second: once settled, each period
// reports about that rate, and the target queue does not flood.
TEST_F(RateRun, FollowsTheConsumersOfTheTarget) {
  Put("Q1", 50);
  e2e::run_result consumer;
  std::thread get([&] { consumer = qm.Qmlite({"amqsget", "Q2", "QM1", "-r", "200", "-w", "60"}); });
  e2e::run_result r = Trove({"-R", "*:10"});
  int depth = qm.Depth("QM1", "Q2");
  // The consumer ends when its gets are refused.
  e2e::run_result stop = qm.Qmlite({"runmqsc", "QM1"}, "ALTER QLOCAL(Q2) GET(DISABLED)\n");
  get.join();
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  ASSERT_EQ(stop.status, 0) << e2e::Describe(stop);
  std::vector<int> rates = Numbers(r.out, "Message Rate ", " msgs/sec");
  ASSERT_GE(rates.size(), 5u) << r.out;
  for (std::size_t i = rates.size() - 3; i < rates.size(); ++i) {
    EXPECT_GE(rates[i], 100) << r.out;
    EXPECT_LE(rates[i], 300) << r.out;
  }
  EXPECT_GE(depth, 0);
  EXPECT_LE(depth, 10000) << r.out; // fed without bound it would pass 20000
}

} // namespace
