// Several input queues consumed at once against qmlite: both drained and
// each consumer deregistered, late messages within the wait interval, a
// failure inside the consumer backed out, and an output file closed by
// age while no message arrives. The consumption cases need MQCB and MQCTL
// in qmlite's library and are skipped while it lacks them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"
#include "reliability_util.h"

namespace {

const char* const kQueues =
    "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\nDEFINE QLOCAL(Q3)\nDEFINE QLOCAL(FULL) MAXDEPTH(2)\n";

bool LibraryHasConsumers(const std::string& path) {
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  bool found = lib && dlsym(lib, "MQCB") && dlsym(lib, "MQCTL");
  if (lib) dlclose(lib);
  return found;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

class ConsumeRun : public testing::Test {
protected:
  e2e::qm_env qm;

  void SetUp() override {
    if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
    e2e::run_result r = qm.MakeQmgr("QM1", kQueues);
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  }
  static bool Consumers() { return LibraryHasConsumers(e2e::QmliteLibDir() + "/libqmlite.so"); }
  void Put(const std::string& queue, int count) {
    e2e::run_result r =
        qm.Qmlite({"amqsput", queue, "QM1", "-n", std::to_string(count), "-s", "20"});
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  }
  // Puts one message after a pause, while trove runs.
  std::thread PutLater(const std::string& queue, int after_ms) {
    return std::thread([this, queue, after_ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
      qm.Qmlite({"amqsput", queue, "QM1", "-n", "1", "-s", "20"});
    });
  }
};

TEST_F(ConsumeRun, LibraryWithoutConsumersIsRefused) {
  Put("Q1", 1);
  e2e::run_result r = qm.Trove(
      {"-m", "QM1", "-l", e2e::QmliteLibDir() + "/libqmlite_nocb.so", "-IQ1", "-IQ2", "-oQ3"});
  EXPECT_EQ(r.status, e2e::ExitStatus(2298)) << e2e::Describe(r);
  EXPECT_NE(r.err.find("Consuming from multiple queues requires MQCB support in your MQ "
                       "installation\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Read "), std::string::npos) << "no report: " << r.err;
  EXPECT_EQ(qm.Depth("QM1", "Q1"), 1);
}

TEST_F(ConsumeRun, TwoQueuesWithoutWaitAreBothDrained) {
  if (!Consumers()) GTEST_SKIP() << "libqmlite.so has no MQCB/MQCTL yet";
  Put("Q1", 3);
  Put("Q2", 4);
  e2e::run_result r = qm.Trove({"-m", "QM1", "-IQ1", "-IQ2", "-oQ3", "-va"});
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  for (const char* q : {"Q1", "Q2"}) {
    std::string line = std::string("MQCB(DEREGISTER) on object 'QM1/") + q + "' returned 0";
    EXPECT_EQ(Count(r.err, line), 1) << r.err;
    EXPECT_EQ(qm.Depth("QM1", q), 0);
  }
  EXPECT_NE(r.err.find("MQCTL(START_WAIT) < on qmgr 'QM1' returned 2446"), std::string::npos)
      << r.err;
  EXPECT_EQ(qm.Depth("QM1", "Q3"), 7);
}

TEST_F(ConsumeRun, WaitIntervalTakesLateMessages) {
  if (!Consumers()) GTEST_SKIP() << "libqmlite.so has no MQCB/MQCTL yet";
  Put("Q1", 1);
  std::thread late = PutLater("Q2", 2000);
  auto start = std::chrono::steady_clock::now();
  e2e::run_result r = qm.Trove({"-m", "QM1", "-IQ1", "-IQ2", "-oQ3", "-w", "5"});
  double seconds = SecondsSince(start);
  late.join();
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  EXPECT_EQ(qm.Depth("QM1", "Q3"), 2);
  EXPECT_EQ(qm.Depth("QM1", "Q2"), 0);
  // About five seconds after the late message, itself two seconds in.
  EXPECT_GE(seconds, 5.0);
  EXPECT_LE(seconds, 60.0);
}

TEST_F(ConsumeRun, FailureInsideTheConsumerIsBackedOut) {
  if (!Consumers()) GTEST_SKIP() << "libqmlite.so has no MQCB/MQCTL yet";
  Put("Q1", 3);
  Put("Q2", 2);
  e2e::run_result r = qm.Trove({"-m", "QM1", "-IQ1", "-IQ2", "-oFULL"});
  EXPECT_EQ(r.status, e2e::ExitStatus(2053)) << e2e::Describe(r);
  EXPECT_NE(r.err.find("MQPUT(FULL) failed RC(2053)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Operation rolled back"), std::string::npos) << r.err;
  EXPECT_EQ(qm.Depth("QM1", "Q1"), 3) << "nothing lost";
  EXPECT_EQ(qm.Depth("QM1", "Q2"), 2);
  EXPECT_EQ(qm.Depth("QM1", "FULL"), 0);
}

// The first file reaches its age of two seconds while no message arrives;
// the message put later opens a second file.
TEST_F(ConsumeRun, OutputFileClosedByAgeWhileWaiting) {
  if (!Consumers()) GTEST_SKIP() << "libqmlite.so has no MQCB/MQCTL yet";
  Put("Q1", 1);
  std::thread late = PutLater("Q2", 4000);
  e2e::run_result r =
      qm.Trove({"-m", "QM1", "-iQ1", "-iQ2", "-f", qm.File("out%n.trv"), "-La2s", "-w", "6"});
  late.join();
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(qm.home.path))
    if (entry.path().filename().string().rfind("out", 0) == 0) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 2u) << e2e::Describe(r);
  for (const std::string& file : files)
    EXPECT_EQ(Count(e2e::ReadFile(file), "\nA VER "), 1) << file;
}

// An interrupt ends a run that would wait for ever, after what it did was
// committed; the status tells it was interrupted.
TEST_F(ConsumeRun, InterruptEndsAnEndlessWait) {
  if (!Consumers()) GTEST_SKIP() << "libqmlite.so has no MQCB/MQCTL yet";
  Put("Q1", 2);
  Put("Q2", 1);
  rel::child run = rel::Start({e2e::TroveBin(), "-m", "QM1", "-IQ1", "-IQ2", "-oQ3", "-w", "-1"},
                              qm.Options(), qm.File("trove"));
  ASSERT_GT(run.pid, 0);
  EXPECT_TRUE(rel::WaitDepthAtMost(qm, "QM1", "Q1", 0));
  EXPECT_TRUE(rel::WaitDepthAtMost(qm, "QM1", "Q2", 0));
  kill(run.pid, SIGINT);
  e2e::run_result r = rel::Finish(&run, 60);
  EXPECT_EQ(r.status, 128 + SIGINT) << e2e::Describe(r);
  EXPECT_EQ(qm.Depth("QM1", "Q3"), 3);
}

} // namespace
