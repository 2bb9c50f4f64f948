// Faults met during a move: a full disk, a target queue that fills up, a
// queue inhibited from another process, a delete refused while the queue
// is open. Each run ends with its reason, the open unit is backed out,
// nothing is lost, and the report's completed counts are what was done.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <functional>
#include <string>
#include <vector>

#include "reliability_util.h"

namespace {

// What the target of a case holds, for the tally: nothing to read back,
// Q2 of QM1, Q2 of QM2, or the file on the small file system.
enum class target { none, queue, other_qmgr, file };

// A qmlite command run from another process once the move is going.
struct action {
  std::vector<std::string> args; // empty: none
  const char* input;             // its standard input
  const char* answer;            // what it must print
};

struct fault_case {
  const char* name;
  int total;        // messages put on Q1 first
  const char* mqsc; // queue definitions beyond Q1 (QM2 has Q2 of its own)
  std::vector<std::string> args;
  action mid_run;
  int status;       // the run's status
  const char* text; // in standard error
  target to;
};

const char* const kSmallFs = "@small"; // stands for the mount point in args

// A 64 KiB file system in qm's directory: its mount point, or empty when
// this machine cannot mount one.
std::string MountSmallFs(const e2e::qm_env& qm) {
  std::string dir = qm.File("small");
  std::filesystem::create_directory(dir);
  return mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") == 0 ? dir : std::string();
}

class Fault : public testing::TestWithParam<fault_case> {
protected:
  e2e::qm_env qm;
  std::string small; // the tmpfs mount point, when mounted

  void TearDown() override {
    if (!small.empty()) umount2(small.c_str(), MNT_DETACH);
  }
  bool MountSmall() {
    small = MountSmallFs(qm);
    return !small.empty();
  }
  std::string Mounted(std::string text) const {
    std::size_t at = text.find(kSmallFs);
    if (at != std::string::npos) text.replace(at, std::strlen(kSmallFs), small);
    return text;
  }
  std::vector<std::string> Argv(const fault_case& c) const {
    std::vector<std::string> argv{e2e::TroveBin(), "-m", "QM1"};
    for (const std::string& a : c.args)
      argv.push_back(Mounted(a));
    return argv;
  }
  std::vector<std::string> TargetPayloads(const fault_case& c) {
    if (c.to == target::queue) return rel::QueuePayloads(qm, "QM1", "Q2");
    if (c.to == target::other_qmgr) return rel::QueuePayloads(qm, "QM2", "Q2");
    if (c.to == target::file) return rel::FilePayloads(e2e::ReadFile(small + "/out.trv"));
    return {};
  }
};

// The count of a totals line after "Operation rolled back", or -1.
int Completed(const std::string& err, const std::string& label) {
  std::size_t at = err.find("Operation rolled back, completed operations as follows:");
  return at == std::string::npos ? -1 : rel::ReportedMessages(err.substr(at), label);
}

TEST_P(Fault, EndsWithItsReasonAndLosesNothing) {
  const fault_case& c = GetParam();
  if (c.to == target::file && !MountSmall()) GTEST_SKIP() << "no tmpfs mount here";
  ASSERT_EQ(qm.MakeQmgr("QM1", std::string("DEFINE QLOCAL(Q1)\n") + c.mqsc).status, 0);
  if (c.to == target::other_qmgr) {
    ASSERT_EQ(qm.MakeQmgr("QM2", "DEFINE QLOCAL(Q2) DEFPSIST(YES)\n").status, 0);
  }
  ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q1", 1, c.total).status, 0);

  rel::child run = rel::Start(Argv(c), qm.Options(), qm.File("trove"));
  ASSERT_GT(run.pid, 0);
  if (!c.mid_run.args.empty()) {
    ASSERT_TRUE(rel::WaitDepthAtMost(qm, "QM1", "Q1", c.total - 12));
    e2e::run_result m = qm.Qmlite(c.mid_run.args, c.mid_run.input);
    EXPECT_NE(m.out.find(c.mid_run.answer), std::string::npos) << e2e::Describe(m);
  }
  e2e::run_result r = rel::Finish(&run);
  EXPECT_EQ(r.status, e2e::ExitStatus(c.status)) << e2e::Describe(r);
  EXPECT_NE(r.err.find(Mounted(c.text)), std::string::npos) << r.err;

  // Back to a state that can be browsed: a start backs out what an ended
  // queue manager left open.
  for (const char* qmgr : {"QM1", "QM2"})
    qm.Qmlite({"strmqm", qmgr});
  qm.Qmlite({"runmqsc", "QM1"}, "ALTER QLOCAL(Q1) GET(ENABLED)\n");
  rel::tally t{c.total, {}};
  t.Add(rel::QueuePayloads(qm, "QM1", "Q1"));
  t.Add(TargetPayloads(c));
  EXPECT_EQ(t.Missing(), 0);
  EXPECT_EQ(t.Foreign(), 0);
  EXPECT_EQ(t.DuplicatesWithin(0) + t.DuplicatesWithin(1), 0);
  int done = c.total - t.Count(0); // committed: no longer on the source
  if (c.status == 0) {
    EXPECT_EQ(done, c.total);
    return;
  }
  // A queue target holds just the committed messages; a file may also hold
  // part of the batch that was backed out.
  if (c.to == target::queue || c.to == target::other_qmgr) {
    EXPECT_EQ(t.Count(1), done);
  }
  EXPECT_EQ(Completed(r.err, "Read   "), done) << r.err;
  EXPECT_EQ(Completed(r.err, "Written"), done) << r.err;
}

const char* const kDeep = "DEFINE QLOCAL(Q2) MAXDEPTH(100000)\n";
// Persistent, so that what was committed outlives an ended queue manager.
const char* const kKept = "ALTER QLOCAL(Q1) DEFPSIST(YES)\nDEFINE QLOCAL(Q2) DEFPSIST(YES)\n";
const char* const kKeptAndQ3 = "ALTER QLOCAL(Q1) DEFPSIST(YES)\nDEFINE QLOCAL(Q3)\n";
const std::vector<std::string> kMqsc{"runmqsc", "QM1"};

// clang-format off
const fault_case kCases[] = {
    // The stream's buffer fills and its write fails.
    {"FullDevice", 300, "", {"-IQ1", "-F/dev/full"}, {}, 2102,
     "Can not write to file '/dev/full'", target::none},
    // Everything fits the buffer: the flush before the last commit fails.
    {"FullDeviceAtTheLastCommit", 10, "", {"-IQ1", "-F/dev/full", "-r", "#5"}, {}, 2102,
     "Error flushing data to file '/dev/full'RC(28)", target::none},
    // Batches of 20 commit until the 64 KiB are used up.
    {"FullFileSystem", 500, "", {"-IQ1", "-f@small/out.trv", "-t", "20"}, {}, 2102,
     "to file '@small/out.trv'", target::file},
    {"TargetQueueFills", 300, "DEFINE QLOCAL(Q2) MAXDEPTH(150)\n", {"-IQ1", "-oQ2", "-t", "100"},
     {}, 2053, "MQPUT(Q2) failed RC(2053)", target::queue},
    {"PutInhibitedMidRun", 40, kDeep, {"-IQ1", "-oQ2", "-t", "5", "-D", "50"},
     {kMqsc, "ALTER QLOCAL(Q2) PUT(DISABLED)\n", "AMQ8008I"}, 2051,
     "MQPUT(Q2) failed RC(2051)", target::queue},
    {"GetInhibitedMidRun", 40, kDeep, {"-IQ1", "-oQ2", "-t", "5", "-D", "50"},
     {kMqsc, "ALTER QLOCAL(Q1) GET(DISABLED)\n", "AMQ8008I"}, 2016,
     "MQGET(Q1) failed RC(2016)", target::queue},
    // A queue in use cannot be deleted: the move goes on untouched.
    {"DeleteRefusedMidRun", 40, kDeep, {"-IQ1", "-oQ2", "-t", "5", "-D", "50"},
     {kMqsc, "DELETE QLOCAL(Q2) PURGE\nDELETE QLOCAL(Q1) PURGE\n", "AMQ8148E"}, 0, "Written",
     target::queue},
    // The queue manager ends at once: the calls that follow fail and the
    // next start backs out the open unit.
    {"QueueManagerEndedMidRun", 40, kKept, {"-IQ1", "-oQ2", "-t", "5", "-D", "50"},
     {{"endmqm", "-i", "QM1"}, "", "ended"}, 2162, "failed RC(2162)", target::queue},
    // The output side's queue manager ends: its unit is gone, so the input
    // side must be backed out too, or the gets would be committed.
    {"OutputQueueManagerEndedMidRun", 40, kKept,
     {"-IQ1", "-m", "QM2", "-oQ2", "-t", "5", "-D", "50"},
     {{"endmqm", "-i", "QM2"}, "", "ended"}, 2162, "MQPUT(Q2) failed RC(2162)",
     target::other_qmgr},
    // The same with two input queues, consumed together (Q3 stays empty).
    {"OutputQueueManagerEndedMidRunTwoInputs", 40, kKeptAndQ3,
     {"-IQ1", "-IQ3", "-m", "QM2", "-oQ2", "-t", "5", "-D", "50"},
     {{"endmqm", "-i", "QM2"}, "", "ended"}, 2162, "failed RC(2162)", target::other_qmgr},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Faults, Fault, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A browse writes outside any unit of work, so nothing flushes the file
// before the end of the run: the last data that do not fit must still fail
// it, and the queue keeps every message.
TEST(FullFileSystem, ABrowseWhoseLastDataDoNotFitFails) {
  e2e::qm_env qm;
  std::string small = MountSmallFs(qm);
  if (small.empty()) GTEST_SKIP() << "no tmpfs mount here";
  struct unmount {
    std::string dir;
    ~unmount() { umount2(dir.c_str(), MNT_DETACH); }
  } at_end{small};
  ASSERT_EQ(qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1)\n").status, 0);
  ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q1", 1, 300).status, 0);
  e2e::run_result r = qm.Trove({"-m", "QM1", "-iQ1", "-F" + small + "/out.trv"});
  EXPECT_EQ(r.status, e2e::ExitStatus(2102)) << e2e::Describe(r);
  EXPECT_NE(r.err.find("Error flushing data to file '" + small + "/out.trv'RC(28)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(rel::QueuePayloads(qm, "QM1", "Q1").size(), 300u);
}

} // namespace
