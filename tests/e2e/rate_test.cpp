// Rate control against qmlite: the period lines of a fixed rate, the end
// time with the browsed source replayed, the empty source, and following
// the consumers of the target queue. Times are bounded generously; the
// point is the behaviour, not the speed.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"

namespace {

// The target is deeper than the depth at which -R * stops feeding it.
const char* const kQueues = "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2) MAXDEPTH(100000)\n";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The numbers of the lines made of prefix, a number (perhaps padded with
// blanks) and suffix; lines of another form are left out.
std::vector<int> Numbers(const std::string& text, const std::string& prefix,
                         const std::string& suffix) {
  std::vector<int> found;
  for (const std::string& line : Lines(text)) {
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

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
  e2e::run_result Trove(std::vector<std::string> args, double* seconds = nullptr) {
    args.insert(args.begin(), {"-m", "QM1", "-iQ1", "-oQ2"});
    auto start = std::chrono::steady_clock::now();
    e2e::run_result r = qm.Trove(args);
    if (seconds) *seconds = SecondsSince(start);
    return r;
  }
};

TEST_F(RateRun, FixedRatePrintsOneLinePerPeriod) {
  Put("Q1", 120);
  double seconds = 0;
  e2e::run_result r = Trove({"-R", "50"}, &seconds);
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  std::vector<int> millis = Numbers(r.out, "50 msgs sent in ", " milliseconds");
  ASSERT_EQ(millis.size(), 2u) << e2e::Describe(r); // the last 20 make no full period
  for (int ms : millis) {
    EXPECT_GE(ms, 0);
    EXPECT_LE(ms, 1000);
  }
  EXPECT_GE(seconds, 1.5) << "each full period is slept out to a second";
  EXPECT_EQ(qm.Depth("QM1", "Q2"), 120);
  EXPECT_EQ(qm.Depth("QM1", "Q1"), 120) << "the source is browsed";
}

TEST_F(RateRun, DurationEndsTheRunAndReplaysTheSource) {
  Put("Q1", 5);
  double seconds = 0;
  e2e::run_result r = Trove({"-R", "20:3"}, &seconds);
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  EXPECT_NE(r.out.find("Required Rate End Time Reached.\n"), std::string::npos) << r.out;
  std::size_t periods = Numbers(r.out, "20 msgs sent in ", " milliseconds").size();
  // The end time is whole seconds after the start: two or three periods.
  EXPECT_GE(periods, 2u) << r.out;
  EXPECT_LE(periods, 3u) << r.out;
  EXPECT_EQ(qm.Depth("QM1", "Q2"), static_cast<int>(20 * periods));
  EXPECT_EQ(qm.Depth("QM1", "Q1"), 5) << "the source is browsed";
  EXPECT_GE(seconds, 1.5);
  EXPECT_LE(seconds, 60.0);
}

TEST_F(RateRun, TimedRateFromAnEmptySource) {
  for (const char* rate : {"10:5", "*:5", "*:*"}) {
    e2e::run_result r = Trove({"-R", rate});
    EXPECT_EQ(r.status, e2e::ExitStatus(2033)) << rate << e2e::Describe(r);
    EXPECT_NE(
        r.err.find("'Required rate' processing not possible since the source queue is empty.\n"),
        std::string::npos)
        << rate << e2e::Describe(r);
    EXPECT_EQ(qm.Depth("QM1", "Q2"), 0);
  }
}

TEST_F(RateRun, TargetWithoutConsumer) {
  Put("Q1", 10);
  e2e::run_result r = Trove({"-R", "*:3", "-vr"});
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  EXPECT_NE(r.err.find("Monitoring depth of queue 'Q2'"), std::string::npos) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  int periods = 0, idle = 0;
  for (const std::string& line : lines) {
    if (line.rfind("  Period:", 0) == 0) {
      ++periods;
      EXPECT_NE(line.find(" Processed:0"), std::string::npos) << line;
    }
    idle += line == "Target Queue does not appear to be being processed.";
    EXPECT_EQ(line.find("msgs sent in"), std::string::npos) << line;
  }
  EXPECT_GE(periods, 1) << r.out;
  EXPECT_EQ(idle, periods) << r.out;
  EXPECT_EQ(lines.back(), "Required Rate End Time Reached.") << r.out;
  EXPECT_GT(qm.Depth("QM1", "Q2"), 0);
}

// A consumer taking 200 messages a second: once settled, each period
// reports about that rate, and the target queue does not flood.
TEST_F(RateRun, FollowsTheConsumersOfTheTarget) {
  Put("Q1", 50);
  e2e::run_result consumer;
  std::thread get([&] {
    consumer = qm.Qmlite({"amqsget", "Q2", "QM1", "-r", "200", "-w", "60"});
  });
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
