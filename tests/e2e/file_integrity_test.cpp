// Unloads killed at random moments: no file may pass for whole unless it
// is. The other file integrity cases (rewrites in place, refused series and
// appends, failed runs, series marks, cut files) are data in tests/cases.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "e2e_util.h"

namespace fs = std::filesystem;

namespace {

using std::string;

// Unloads killed at random moments, into a new file and over a complete
// old one: a new file is refused when cut short (and its whole messages
// are what the queue holds), and the old file survives every kill whole.
TEST(FileIntegrity, AKilledUnloadLeavesNoFileThatPassesForWhole) {
  if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
  e2e::qm_env qm;
  ASSERT_EQ(qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1) MAXDEPTH(100000)\n").status, 0);
  constexpr int kTotal = 20000;
  ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q1", 1, kTotal).status, 0);
  std::vector<string> want;
  for (int i = 1; i <= kTotal; ++i)
    want.push_back(rel::Payload(i));
  auto started = std::chrono::steady_clock::now();
  e2e::run_result whole = qm.Trove({"-m", "QM1", "-iQ1", "-fold.trv"});
  ASSERT_EQ(whole.status, 0) << e2e::Describe(whole);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - started)
                  .count();
  std::mt19937 rng(20270102);
  int cut = 0;
  for (int k = 0; k < 8; ++k) {
    const bool over_old = k % 2 == 1;
    const string name = over_old ? "old.trv" : "new" + std::to_string(k) + ".trv";
    rel::child c = rel::Start({e2e::TroveBin(), "-m", "QM1", "-iQ1", "-F" + name}, qm.Options(),
                              qm.File("kill" + std::to_string(k)));
    rel::Sleep(static_cast<int>(rng() % static_cast<unsigned>(took + 1)));
    kill(c.pid, SIGKILL);
    rel::Finish(&c);
    e2e::run_result check = qm.Trove({"-f" + name, "-K"});
    const string text = e2e::ReadFile(qm.File(name));
    if (over_old) { // the old file or the complete new one, never a part
      EXPECT_EQ(check.status, 0) << "kill " << k << "\n" << e2e::Describe(check);
      EXPECT_EQ(rel::FilePayloads(text), want) << "kill " << k;
      continue;
    }
    std::vector<string> got = rel::FilePayloads(text);
    ASSERT_LE(got.size(), want.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << "kill " << k;
    if (check.status == 0) { // whole only when it is: every message, or none yet announced
      if (text.find("* Check = XXH3-64") != string::npos)
        EXPECT_EQ(got.size(), want.size()) << "kill " << k;
      else
        EXPECT_TRUE(got.empty()) << "kill " << k;
    } else if (text.find("* Check = XXH3-64") != string::npos) {
      ++cut;
      EXPECT_EQ(check.status, e2e::ExitStatus(2208)) << "kill " << k << "\n"
                                                     << e2e::Describe(check);
      EXPECT_NE(check.err.find("was cut short"), string::npos) << check.err;
    } else { // killed before the file or its header was there: nothing to load
      EXPECT_TRUE(got.empty()) << "kill " << k;
    }
  }
  std::printf("integrity: %d of 4 killed unloads into new files left a file cut short\n", cut);
  // A killed run leaves its unfinished replacement beside the old file,
  // under a name of its own: at most one per kill.
  int left = 0;
  for (const auto& e : fs::directory_iterator(qm.home.path))
    left += string(e.path().filename()).rfind(".old.trv.", 0) == 0;
  EXPECT_LE(left, 4);
}

} // namespace
