// Fault injection: a move killed with SIGKILL at random moments loses no
// message. After each kill every numbered message is on the source queue
// or at the target; no queue holds one twice beyond what earlier kills
// forced; a message may be at both ends only within the one batch that
// was between its two commits (the output side commits first), or, outside
// syncpoint (-t 0), only the one message delivered but not yet removed. A
// last run completes the move.
//
// TROVE_RELIABILITY_MSGS, TROVE_RELIABILITY_KILLS and
// TROVE_RELIABILITY_SEED scale and repeat a run (scripts/reliability);
// each case prints one "reliability:" line with what it measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

constexpr int kBatch = 200; // the default -t

enum class target { queue, file, other_qmgr };

struct kill_case {
  const char* name;
  target to;
  bool no_syncpoint = false; // -t 0
};

// What one case measured.
struct figures {
  int kills = 0;
  int cut_short = 0; // kills that met a run still working (not yet ended)
  int at_both = 0;   // most messages seen at both ends after one kill
  int carried = 0;   // messages at both ends, added over the kills
};

class KillMove : public testing::TestWithParam<kill_case> {
protected:
  e2e::qm_env qm;
  int total = e2e::EnvNumber("TROVE_RELIABILITY_MSGS", 2000);
  int kills = e2e::EnvNumber("TROVE_RELIABILITY_KILLS", 3);
  unsigned seed = e2e::EnvSeed("TROVE_RELIABILITY_SEED");
  std::vector<std::string> files; // outputs of the file case, one per run

  void SetUp() override {
    if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
    std::string deep;
    for (const char* q : {"Q1", "Q2", "Q3", "Q4"})
      deep += "DEFINE QLOCAL(" + std::string(q) + ") MAXDEPTH(999999999)\n";
    for (const char* qmgr : {"QM1", "QM2"}) {
      e2e::run_result r = qm.MakeQmgr(qmgr, deep);
      ASSERT_EQ(r.status, 0) << e2e::Describe(r);
    }
    e2e::run_result r = rel::PutNumbered(qm, "QM1", "Q1", 1, total);
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
    if (seed == 0) seed = std::random_device{}();
    Calibrate();
  }

  // The move from `from` to `to` (a queue, or a file name in the file case).
  std::vector<std::string> Argv(const std::string& from, const std::string& to) {
    std::vector<std::string> argv{e2e::TroveBin(), "-m", "QM1", "-I" + from};
    if (GetParam().no_syncpoint) argv.push_back("-t0");
    switch (GetParam().to) {
    case target::queue:
      argv.push_back("-o" + to);
      break;
    case target::other_qmgr:
      argv.insert(argv.end(), {"-m", "QM2", "-o" + to});
      break;
    case target::file:
      argv.push_back("-f" + qm.File(to));
      break;
    }
    return argv;
  }
  std::vector<std::string> Argv(int run) {
    if (GetParam().to != target::file) return Argv("Q1", "Q2");
    files.push_back(qm.File("out" + std::to_string(run) + ".trv"));
    return Argv("Q1", "out" + std::to_string(run) + ".trv");
  }

  double TimedMs(const std::vector<std::string>& argv) { return e2e::TimedMs(argv, qm.Options()); }

  // The same move on a spare pair of queues tells how long a run takes to
  // start and how long per message, so that the kills fall inside runs.
  void Calibrate() {
    bool file = GetParam().to == target::file;
    start_ms = TimedMs(Argv("Q3", file ? "empty.trv" : "Q4"));
    int n = std::min(total, 1000);
    ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q3", 1, n).status, 0);
    per_msg_ms = std::max(0.0, TimedMs(Argv("Q3", file ? "full.trv" : "Q4")) - start_ms) / n;
  }
  double start_ms = 0, per_msg_ms = 0;

  // Store 0 is the source queue, store 1 the target (all files together).
  rel::tally Where() {
    rel::tally t{total, {}};
    t.Add(rel::QueuePayloads(qm, "QM1", "Q1"));
    if (GetParam().to == target::file) {
      std::vector<std::string> all;
      for (const std::string& f : files)
        for (std::string& p : rel::FilePayloads(e2e::ReadFile(f)))
          all.push_back(p);
      t.Add(all);
    } else {
      t.Add(rel::QueuePayloads(qm, GetParam().to == target::queue ? "QM1" : "QM2", "Q2"));
    }
    return t;
  }

  // Within one queue manager a move is one unit: nothing is at both ends.
  // Outside syncpoint the message between its delivery and its removal is.
  int AllowedAtBoth() const {
    if (GetParam().no_syncpoint) return 1;
    return GetParam().to == target::queue ? 0 : kBatch;
  }

  void Check(const rel::tally& t, figures* f, const std::string& when) {
    EXPECT_EQ(t.Missing(), 0) << when;
    EXPECT_EQ(t.Foreign(), 0) << when;
    EXPECT_EQ(t.DuplicatesWithin(0), 0) << when;
    // A copy at both ends that a later run moved again is the only way
    // to a second copy at the target.
    EXPECT_LE(t.DuplicatesWithin(1), f->carried) << when;
  }
};

TEST_P(KillMove, NothingIsLostAndARerunCompletes) {
  std::mt19937 random(seed);
  figures f;
  int left = total;
  for (int run = 1; run <= kills; ++run) {
    // From the second half of the start-up to the expected end.
    std::uniform_int_distribution<int> moment(static_cast<int>(start_ms / 2),
                                              static_cast<int>(start_ms + left * per_msg_ms));
    int after_ms = moment(random);
    rel::child c = rel::Start(Argv(run), qm.Options(), qm.File("run" + std::to_string(run)));
    ASSERT_GT(c.pid, 0);
    rel::Sleep(after_ms);
    kill(c.pid, SIGKILL);
    e2e::run_result r = rel::Finish(&c);
    ++f.kills;
    rel::tally t = Where();
    std::string when = "kill " + std::to_string(run) + " after " + std::to_string(after_ms) +
                       " ms, seed " + std::to_string(seed) + ", status " + std::to_string(r.status);
    Check(t, &f, when);
    int at_both = t.Shared(0, 1);
    EXPECT_LE(at_both, AllowedAtBoth()) << when;
    f.at_both = std::max(f.at_both, at_both);
    f.carried += at_both;
    if (r.status == 128 + SIGKILL) ++f.cut_short;
    left = t.Count(0);
  }
  e2e::run_result r = e2e::Run(Argv(kills + 1), qm.Options());
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  rel::tally t = Where();
  Check(t, &f, "after the rerun, seed " + std::to_string(seed));
  EXPECT_EQ(t.Count(0), 0) << "the rerun moved everything\n" << e2e::Describe(r);
  std::printf("reliability: case=%s msgs=%d kills=%d cut_short=%d most_at_both=%d "
              "second_copies=%d missing=%d seed=%u start_ms=%.0f per_msg_us=%.0f\n",
              GetParam().name, total, f.kills, f.cut_short, f.at_both, t.DuplicatesWithin(1),
              t.Missing(), seed, start_ms, per_msg_ms * 1000);
}

INSTANTIATE_TEST_SUITE_P(Moves, KillMove,
                         testing::Values(kill_case{"QueueToQueue", target::queue},
                                         kill_case{"QueueToFile", target::file},
                                         kill_case{"BetweenQueueManagers", target::other_qmgr},
                                         kill_case{"QueueToQueueNoSyncpoint", target::queue, true},
                                         kill_case{"QueueToFileNoSyncpoint", target::file, true},
                                         kill_case{"BetweenQueueManagersNoSyncpoint",
                                                   target::other_qmgr, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
