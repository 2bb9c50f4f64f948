// Interrupts: SIGINT or SIGTERM during a move ends it after the current
// message with everything done committed and reported as interrupted, with
// the shell's status for the signal; a second signal ends the process at
// once and the queue manager backs its unit out. Wherever the run waits,
// the first signal ends it within a second.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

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
  ASSERT_EQ(r.status, 128 + c.signal) << e2e::Describe(r);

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
  const std::string line = std::string("Interrupted by ") +
                           (c.signal == SIGINT ? "SIGINT" : "SIGTERM") + ": " +
                           std::to_string(moved) + " messages read and " +
                           std::to_string(moved) + " written were committed.\n";
  EXPECT_NE(r.err.find(line + "Read    - Files:"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, CleanStop,
                         testing::Values(stop_case{"SigintQueue", SIGINT, false, false},
                                         stop_case{"SigtermQueue", SIGTERM, false, false},
                                         stop_case{"SigintFile", SIGINT, true, false},
                                         stop_case{"SigintTwoInputQueues", SIGINT, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first signal cannot end a write that blocks (a FIFO nobody reads
// from): the second one ends the process there, before the commit.
TEST_F(Interrupt, ASecondSignalEndsAtOnceAndTheUnitIsBackedOut) {
  const std::string big(200000, 'b'); // more than a pipe holds, twice over in hex
  ASSERT_EQ(qm.Qmlite({"amqsput", "Q3", "QM1"}, big + "\n").status, 0);
  std::string fifo = qm.File("stuck");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK); // there, but never reads
  ASSERT_GE(reader, 0);
  rel::child run = StartTrove({"-IQ3", "-F" + fifo});
  ASSERT_TRUE(rel::WaitDepthAtMost(qm, "QM1", "Q3", 0));
  rel::Sleep(300); // the write fills the pipe and blocks
  kill(run.pid, SIGINT);
  rel::Sleep(300);
  kill(run.pid, SIGINT);
  e2e::run_result r = rel::Finish(&run, 30);
  close(reader);
  EXPECT_EQ(r.status, 128 + SIGINT) << e2e::Describe(r);
  EXPECT_EQ(rel::ReportedMessages(r.err, "Read   "), -1) << "no report after the second signal";
  // A connection lets qmlite back out the dead process's unit.
  e2e::run_result browse = qm.Trove({"-m", "QM1", "-iQ3", "-fnull"});
  ASSERT_EQ(browse.status, 0) << e2e::Describe(browse);
  EXPECT_EQ(rel::ReportedMessages(browse.err, "Read   "), 1) << "the open unit went back";
  EXPECT_EQ(qm.Depth("QM1", "Q3"), 1);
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
    ASSERT_EQ(r.status, 128 + SIGTERM) << e2e::Describe(r);
    EXPECT_EQ(rel::ReportedMessages(r.err, "Written"), kTotal) << r.err;
    EXPECT_EQ(qm.Depth("QM1", "Q2"), kTotal * static_cast<int>(i + 1));
  }
}

// A load from a file stopped midway says how many messages it committed
// and the range that resumes it; the resumed run completes the load with
// nothing put twice.
TEST_F(Interrupt, AnInterruptedLoadSaysHowToResume) {
  std::string file = qm.File("all.trv");
  ASSERT_EQ(qm.Trove({"-m", "QM1", "-IQ1", "-F" + file, "-q"}).status, 0);
  rel::child run = StartTrove({"-f" + file, "-oQ2", "-D", kDelayMs, "-t", "2"});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (qm.Depth("QM1", "Q2") < 3 && std::chrono::steady_clock::now() < deadline) rel::Sleep(10);
  kill(run.pid, SIGINT);
  e2e::run_result r = rel::Finish(&run);
  ASSERT_EQ(r.status, 130) << e2e::Describe(r);
  int loaded = qm.Depth("QM1", "Q2");
  ASSERT_GE(loaded, 3);
  ASSERT_LT(loaded, kTotal);
  const std::string line = "Interrupted by SIGINT: " + std::to_string(loaded) +
                           " messages read and " + std::to_string(loaded) +
                           " written were committed; -r " + std::to_string(loaded + 1) +
                           ".. resumes the load after them.\n";
  EXPECT_NE(r.err.find(line), std::string::npos) << r.err;

  e2e::run_result rest =
      qm.Trove({"-m", "QM1", "-f" + file, "-oQ2", "-r", std::to_string(loaded + 1) + ".."});
  ASSERT_EQ(rest.status, 0) << e2e::Describe(rest);
  rel::tally t{kTotal, {}};
  t.Add(rel::QueuePayloads(qm, "QM1", "Q2"));
  EXPECT_EQ(t.Missing(), 0);
  EXPECT_EQ(t.DuplicatesWithin(0), 0);
  EXPECT_EQ(t.Count(0), kTotal);
}

// Each place a run can wait without a message coming: the first SIGTERM
// ends it well within the bound, as interrupted, with nothing put after it.
TEST_F(Interrupt, AStopEndsEveryWaitAtOnce) {
  std::string fifo = qm.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::vector<std::string> args;
    int put; // messages on Q2 afterwards
  } cases[] = {
      {"input FIFO without writer", {"-f" + fifo, "-oQ2"}, 0},
      {"output FIFO without reader", {"-iQ1", "-F" + fifo}, 0},
      {"list file FIFO without writer", {"-iQ1", "-ofile:" + fifo}, 0},
      {"endless input", {"-f/dev/zero", "-oQ2"}, 0},
      {"long delay, browsed", {"-iQ1", "-oQ2", "-D", "8000"}, 0},
      // Taken off its queue already, the message is delivered at once
      // (last: the others expect Q2 empty).
      {"long delay, moved", {"-IQ1", "-oQ2", "-D", "8000"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rel::child run = StartTrove(c.args);
    ASSERT_GT(run.pid, 0);
    rel::Sleep(700);
    auto sent = std::chrono::steady_clock::now();
    kill(run.pid, SIGTERM);
    e2e::run_result r = rel::Finish(&run, 30);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_LT(secs, 5.0) << e2e::Describe(r);
    EXPECT_EQ(r.status, 128 + SIGTERM) << e2e::Describe(r);
    EXPECT_NE(r.err.find("Interrupted by SIGTERM"), std::string::npos) << r.err;
    EXPECT_EQ(qm.Depth("QM1", "Q2"), c.put);
    EXPECT_EQ(qm.Depth("QM1", "Q1") + qm.Depth("QM1", "Q2"), kTotal);
  }
}

// A generic unload stopped midway begins no further file: a file with only
// its header would pass for the backup of an empty queue. The queue being
// unloaded when the stop came is marked as interrupted, not done.
TEST_F(Interrupt, AStoppedGenericUnloadBeginsNoFurtherFile) {
  if (qm.Qmlite({"strmqcsv", "QM1"}).status != 0) GTEST_SKIP() << "no command server";
  ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q1", kTotal + 1, 4000).status, 0); // Q1 first, and long
  ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q2", 1, 3).status, 0);
  ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q3", 1, 3).status, 0);
  std::filesystem::create_directory(qm.File("bk"));
  rel::child run = StartTrove({"-i*", "-f" + qm.File("bk") + "/*"});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (e2e::ReadFile(run.err_path).find("Version") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    rel::Sleep(1);
  // Held while the signal comes, so that it meets the run early.
  kill(run.pid, SIGSTOP);
  kill(run.pid, SIGTERM);
  kill(run.pid, SIGCONT);
  e2e::run_result r = rel::Finish(&run, 60);
  qm.Qmlite({"endmqcsv", "QM1"});
  ASSERT_EQ(r.status, 128 + SIGTERM) << e2e::Describe(r);
  std::vector<std::string> lines;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);)
    if (line.rfind("Q", 0) == 0) lines.push_back(line);
  EXPECT_LT(lines.size(), 3u) << r.out;
  int files = 0;
  for (const auto& f : std::filesystem::directory_iterator(qm.File("bk"))) {
    (void)f;
    ++files;
  }
  EXPECT_EQ(files, static_cast<int>(lines.size())) << r.out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bool last = i + 1 == lines.size();
    EXPECT_NE(lines[i].find(last ? "Interrupted." : "Done."), std::string::npos) << r.out;
  }
}

} // namespace
