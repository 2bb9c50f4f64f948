// An interrupt that meets a generic unload early: which queue it meets
// varies with the moment, so the check is a rule over the lines, not one
// expected output. The other interrupt cases are data in tests/cases.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

constexpr int kTotal = 12;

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
};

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
