// A move killed with SIGKILL at random moments while another process is
// still putting to its source queue in units.  After every kill no message
// is at both ends (a move within one queue manager is one unit), or, outside
// syncpoint (-t 0), only the one delivered but not yet removed; once the
// putter has ended, a last move leaves every message at the target exactly
// once, but for the copies those kills forced.
//
// TROVE_BESIDE_MSGS and TROVE_BESIDE_SEED scale and repeat a run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"

namespace {

struct beside_case {
  const char* name;
  const char* batch;       // -t
  const char* persistence; // of the putter's messages
  int allowed_at_both;
};

class MoveBesidePut : public testing::TestWithParam<beside_case> {
protected:
  e2e::qm_env qm;
  int total = e2e::EnvNumber("TROVE_BESIDE_MSGS", 2000);
  unsigned seed = e2e::EnvSeed("TROVE_BESIDE_SEED");

  void SetUp() override {
    if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
    e2e::run_result r = qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1) MAXDEPTH(999999999)\n"
                                           "DEFINE QLOCAL(Q2) MAXDEPTH(999999999)\n");
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
    if (seed == 0) seed = std::random_device{}();
  }

  // While the putter runs, a move waits for more messages (-w), so a kill
  // finds it working.
  std::vector<std::string> Move(bool wait) const {
    std::vector<std::string> argv{e2e::TroveBin(), "-m",   "QM1",
                                  "-IQ1",          "-oQ2", std::string("-t") + GetParam().batch};
    if (wait) argv.insert(argv.end(), {"-w", "2"});
    return argv;
  }

  rel::tally Where() const {
    rel::tally t{total, {}};
    t.Add(rel::QueuePayloads(qm, "QM1", "Q1"));
    t.Add(rel::QueuePayloads(qm, "QM1", "Q2"));
    return t;
  }
};

TEST_P(MoveBesidePut, EveryMessageArrivesOnce) {
  std::mt19937 random(seed);
  // The putter reads its lines from a pipe fed a few at a time, so that it
  // is still putting through many of the moves.
  const std::string input = qm.File("lines");
  ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
  std::thread feeder([&] {
    const int fd = open(input.c_str(), O_WRONLY);
    for (int i = 1; fd >= 0 && i <= total; ++i) {
      const std::string line = rel::Payload(i) + "\n";
      if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
      if (i % 20 == 0) rel::Sleep(30);
    }
    if (fd >= 0) close(fd);
  });
  rel::child putter = rel::Start(
      {e2e::QmliteBin(), "amqsput", "Q1", "QM1", "-t", "10", "-P", GetParam().persistence},
      qm.Options(), qm.File("putter"), input);
  if (putter.pid <= 0) {
    // The feeder is waiting for a reader.
    close(open(input.c_str(), O_RDONLY | O_NONBLOCK));
    feeder.join();
    FAIL() << "the putter did not start";
  }
  int kills = 0, cut_short = 0, most_at_both = 0, carried = 0;
  bool putting = true;
  int putter_status = 0;
  for (int run = 1; putting || run <= 3; ++run) {
    rel::child mover =
        rel::Start(Move(putting), qm.Options(), qm.File("run" + std::to_string(run)));
    ASSERT_GT(mover.pid, 0);
    rel::Sleep(std::uniform_int_distribution<int>(0, 150)(random));
    kill(mover.pid, SIGKILL);
    const e2e::run_result r = rel::Finish(&mover);
    ++kills;
    cut_short += r.status == 128 + SIGKILL;
    if (putting && waitpid(putter.pid, &putter_status, WNOHANG) == putter.pid) {
      putting = false;
      putter.pid = -1;
      EXPECT_TRUE(WIFEXITED(putter_status) && WEXITSTATUS(putter_status) == 0) << putter_status;
    }
    const rel::tally t = Where();
    const std::string when = "kill " + std::to_string(run) + ", seed " + std::to_string(seed) +
                             ", status " + std::to_string(r.status);
    EXPECT_EQ(t.Foreign(), 0) << when;
    EXPECT_EQ(t.DuplicatesWithin(0), 0) << when;
    EXPECT_LE(t.DuplicatesWithin(1), carried) << when;
    const int at_both = t.Shared(0, 1);
    EXPECT_LE(at_both, GetParam().allowed_at_both) << when;
    most_at_both = std::max(most_at_both, at_both);
    carried += at_both;
    if (HasFailure()) break;
  }
  if (putter.pid > 0) {
    const e2e::run_result p = rel::Finish(&putter);
    EXPECT_EQ(p.status, 0) << e2e::Describe(p);
  }
  feeder.join();
  const e2e::run_result r = e2e::Run(Move(false), qm.Options());
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  const rel::tally t = Where();
  EXPECT_EQ(t.Count(0), 0) << "the last move left messages behind";
  EXPECT_EQ(t.Missing(), 0);
  EXPECT_EQ(t.Foreign(), 0);
  EXPECT_LE(t.DuplicatesWithin(1), carried);
  std::printf("beside-put: case=%s msgs=%d kills=%d cut_short=%d most_at_both=%d "
              "second_copies=%d seed=%u\n",
              GetParam().name, total, kills, cut_short, most_at_both, t.DuplicatesWithin(1), seed);
}

INSTANTIATE_TEST_SUITE_P(Moves, MoveBesidePut,
                         testing::Values(beside_case{"InUnitsOf100", "100", "1", 0},
                                         beside_case{"NoSyncpoint", "0", "0", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
