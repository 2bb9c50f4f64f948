// Allocation failure: a small transfer is run once for every CSGetMem call
// it makes, with that call failing. Each run either succeeds with the
// output of an undisturbed run or ends with 2071 and says what it could not
// allocate; it never crashes, and a queue it got from keeps every message.
// Three lists of queues are the exception the program's rules make: their
// shortage is refused as an option error (2046), with its own message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

constexpr int kStorage = 2071; // MQRC_STORAGE_NOT_AVAILABLE
constexpr int kMessages = 5;

// The shortages that end a run with 2046.
const char* const kRefusedLists[] = {
    "Can not allocate queue list array. Max Destinations = ",
    "Can not allocate destination array. Max Destinations = ",
    "Can not allocate queue element array. Max Destinations = ",
};

bool CleanShortage(const e2e::run_result& r) {
  if (r.status == e2e::ExitStatus(kStorage)) return r.err.find("allocate") != std::string::npos;
  if (r.status != e2e::ExitStatus(2046)) return false;
  for (const char* text : kRefusedLists)
    if (r.err.find(text) != std::string::npos) return true;
  return false;
}

struct alloc_case {
  const char* name;
  std::vector<std::string> args; // "@" stands for the home directory
  bool gets;                     // the run takes the messages off Q1
  bool to_queues;                // the output is Q2 and Q3, not out.trv
};

class AllocFailure : public testing::TestWithParam<alloc_case> {
protected:
  e2e::qm_env qm;

  void SetUp() override {
    if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
    ASSERT_EQ(
        qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\nDEFINE QLOCAL(Q3)\n").status, 0);
    Refill();
    e2e::WriteFile(qm.File("in.txt"), "#<usr><n>v</n></usr>\n<a>one</a>\n#<usr><n>w</n></usr>\n"
                                      "<a>two</a>\n");
    // The input file of the file cases: the queue unloaded once.
    e2e::run_result r = qm.Trove({"-m", "QM1", "-iQ1", "-F" + qm.File("in.trv")});
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  }
  void Refill() {
    int depth = qm.Depth("QM1", "Q1");
    if (depth == kMessages) return;
    qm.Qmlite({"runmqsc", "QM1"}, "CLEAR QLOCAL(Q1)\n");
    ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q1", 1, kMessages).status, 0);
  }
  std::vector<std::string> Argv(const std::string& bin) const {
    std::vector<std::string> argv{bin};
    for (std::string a : GetParam().args) {
      if (std::size_t at = a.find('@'); at != std::string::npos) a.replace(at, 1, qm.home.path);
      argv.push_back(a);
    }
    return argv;
  }
  std::string Output() const {
    if (!GetParam().to_queues) return e2e::FileBody(e2e::ReadFile(qm.File("out.trv")));
    return std::to_string(qm.Depth("QM1", "Q2")) + "," + std::to_string(qm.Depth("QM1", "Q3"));
  }
  void ClearOutput() {
    std::filesystem::remove(qm.File("out.trv"));
    if (GetParam().to_queues) qm.Qmlite({"runmqsc", "QM1"}, "CLEAR QLOCAL(Q2)\nCLEAR QLOCAL(Q3)\n");
  }
};

TEST_P(AllocFailure, EveryFailingCallEndsCleanly) {
  // An undisturbed run, traced, tells how many calls there are.
  std::string trace = qm.File("trace.txt");
  e2e::run_result good =
      e2e::Run(Argv(TROVE_FAILALLOC_BIN), qm.Options("", {"TROVE_TRACE=" + trace}));
  ASSERT_EQ(good.status, 0) << e2e::Describe(good);
  std::string expected = Output();
  ClearOutput();
  int calls = e2e::Count(e2e::ReadFile(trace), "--> CSGetMem");
  ASSERT_GT(calls, 0);
  int failed = 0;
  for (int n = 1; n <= calls; ++n) {
    Refill();
    ClearOutput();
    e2e::run_result r = e2e::Run(Argv(TROVE_FAILALLOC_BIN),
                                 qm.Options("", {"TROVE_FAIL_ALLOC=" + std::to_string(n)}));
    std::string when =
        "call " + std::to_string(n) + " of " + std::to_string(calls) + "\n" + e2e::Describe(r);
    if (r.status == 0) {
      EXPECT_EQ(Output(), expected) << when;
      continue;
    }
    ++failed;
    ASSERT_TRUE(CleanShortage(r)) << when;
    if (GetParam().gets) {
      EXPECT_EQ(qm.Depth("QM1", "Q1"), kMessages) << when;
    }
  }
  EXPECT_GT(failed, 0) << "no failing call was met";
  std::printf("reliability: alloc case=%s calls=%d failed_cleanly=%d\n", GetParam().name, calls,
              failed);
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, AllocFailure,
    testing::Values(
        alloc_case{"FileToFile", {"-f@/in.trv", "-F@/out.trv"}, false, false},
        alloc_case{"QueueToFile", {"-m", "QM1", "-IQ1", "-F@/out.trv"}, true, false},
        alloc_case{"DelimitedWithProperties",
                   {"-f@/in.txt", "-F@/out.trv", "-nd:<a></a>", "-np:#", "-Cd"},
                   false,
                   false},
        alloc_case{
            "QueueToTwoQueues", {"-m", "QM1", "-IQ1", "-oQ2", "-oQ3", "-U", "pw"}, true, true},
        alloc_case{
            "QueueToTwoQueuesOneByOne", {"-m", "QM1", "-IQ1", "-oQ2", "-oQ3", "-OI"}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
