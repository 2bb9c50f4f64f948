// Files that must not destroy themselves or load cut short: a file
// rewritten in place, overwrites that keep the old file when the run
// fails, the marks of a series, and a cut file loaded under syncpoint.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "e2e_util.h"
#include "reliability_util.h"

namespace fs = std::filesystem;

namespace {

using std::string;

class FileIntegrity : public testing::Test {
protected:
  e2e::temp_dir dir;

  string Path(const string& name) const { return dir.File(name); }
  e2e::run_result Trove(const std::vector<string>& args) const {
    std::vector<string> argv{e2e::TroveBin()};
    argv.insert(argv.end(), args.begin(), args.end());
    e2e::run_options o;
    o.cwd = dir.path;
    return e2e::Run(argv, o);
  }
  // count messages of distinct data, in a message file written by trove.
  void MakeFile(const string& name, int count) {
    string text = "* TROVE\n\n";
    for (int i = 0; i < count; ++i) {
      char line[32];
      std::snprintf(line, sizeof line, "%08X", i);
      text += "N\nX ";
      for (int k = 0; k < 40; ++k) text += line;
      text += "\n\n";
    }
    e2e::WriteFile(Path("hand.trv"), text);
    e2e::run_result r = Trove({"-fhand.trv", "-F" + name});
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  }
  // Files of the directory, names starting with a dot included.
  std::vector<string> Names() const {
    std::vector<string> names;
    for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Rewriting a file into itself, under its own name, a symlink's or a hard
// link's, keeps every message: the input is read from the old file.
TEST_F(FileIntegrity, AFileRewrittenInPlaceKeepsEveryMessage) {
  MakeFile("big.trv", 3000);
  const string want = e2e::FileBody(e2e::ReadFile(Path("big.trv")));
  fs::create_symlink("big.trv", Path("link.trv"));
  fs::create_hard_link(Path("big.trv"), Path("hard.trv"));
  const std::vector<std::vector<string>> rewrites = {
      {"-fbig.trv", "-Fbig.trv", "-dA"},
      {"-fbig.trv", "-Flink.trv", "-dp"},
      {"-fhard.trv", "-Fbig.trv"},
  };
  for (const auto& args : rewrites) {
    e2e::run_result r = Trove(args);
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
    EXPECT_NE(r.err.find("Written - Files:   1  Messages:  3,000"), string::npos) << r.err;
    e2e::run_result check = Trove({"-fbig.trv", "-K"});
    EXPECT_EQ(check.status, 0) << e2e::Describe(check);
    EXPECT_NE(check.err.find("File 'big.trv': 3000 messages"), string::npos) << check.err;
  }
  EXPECT_TRUE(fs::is_symlink(Path("link.trv")));
  e2e::run_result back = Trove({"-fbig.trv", "-Fback.trv"});
  ASSERT_EQ(back.status, 0) << e2e::Describe(back);
  EXPECT_EQ(e2e::FileBody(e2e::ReadFile(Path("back.trv"))), want);
  EXPECT_EQ(Names(), (std::vector<string>{"back.trv", "big.trv", "hand.trv", "hard.trv", "link.trv"}));
}

// What would read its own output is refused before anything is written.
TEST_F(FileIntegrity, ASeriesOrAnAppendOverTheInputIsRefused) {
  MakeFile("p1.trv", 4);
  const string before = e2e::ReadFile(Path("p1.trv"));
  const struct {
    std::vector<string> args;
    string message;
  } cases[] = {
      {{"-f", "p%n.trv", "-F", "p%n.trv", "-Lm1"},
       "Output file 'p1.trv' is the input file 'p1.trv': a run can not write a series over the "
       "file it reads\n"},
      {{"-fp1.trv", "-Fp1.trv", "-aa"},
       "Output file 'p1.trv' is the input file 'p1.trv': a run can not append to the file it "
       "reads\n"},
  };
  for (const auto& c : cases) {
    e2e::run_result r = Trove(c.args);
    EXPECT_EQ(r.status, e2e::ExitStatus(2208)) << e2e::Describe(r);
    EXPECT_NE(r.err.find("\n" + c.message), string::npos) << e2e::Describe(r);
    EXPECT_EQ(e2e::ReadFile(Path("p1.trv")), before);
  }
  EXPECT_EQ(Names(), (std::vector<string>{"hand.trv", "p1.trv"}));
}

// A run that fails replaces no existing file, and leaves nothing behind.
TEST_F(FileIntegrity, AFailedRunLeavesTheOldFileAsItWas) {
  MakeFile("old.trv", 5);
  const string before = e2e::ReadFile(Path("old.trv"));
  e2e::WriteFile(Path("bad.trv"), "* TROVE\n\nN\nT one\n\nN\nX 4G\n\n");
  e2e::run_result r = Trove({"-fbad.trv", "-Fold.trv"});
  EXPECT_EQ(r.status, e2e::ExitStatus(2208)) << e2e::Describe(r);
  EXPECT_NE(r.err.find("File 'old.trv' was left as it was\n"), string::npos) << r.err;
  EXPECT_EQ(e2e::ReadFile(Path("old.trv")), before);
  EXPECT_EQ(Names(), (std::vector<string>{"bad.trv", "hand.trv", "old.trv"}));
}

// Each file of a series says which part it is; the last one, also when
// its limit closed it, says how many there are; reading the series
// checks that none is missing.
TEST_F(FileIntegrity, ASeriesSaysWhenItIsWhole) {
  MakeFile("src.trv", 3);
  e2e::run_result r = Trove({"-fsrc.trv", "-F", "p%o.trv", "-Lm1"});
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  e2e::run_result check = Trove({"-f", "p%n.trv", "-K"});
  EXPECT_EQ(check.status, 0) << e2e::Describe(check);
  const string listing = check.err.substr(check.err.find("File 'p1.trv'"));
  EXPECT_EQ(listing.substr(0, listing.find("Read")),
            "File 'p1.trv': 1 messages, 909 bytes, checksum correct, part 1\n"
            "File 'p2.trv': 1 messages, 909 bytes, checksum correct, part 2\n"
            "File 'p3.trv': 1 messages, 909 bytes, checksum correct, part 3 of 3\n");

  fs::rename(Path("p3.trv"), Path("p3.keep"));
  check = Trove({"-f", "p%n.trv", "-K"});
  EXPECT_EQ(check.status, e2e::ExitStatus(2208));
  EXPECT_NE(check.err.find("File 'p2.trv' is part 2 of a series whose next part, 'p3.trv', is "
                           "missing\n"),
            string::npos)
      << check.err;
  fs::rename(Path("p3.keep"), Path("p3.trv"));
  fs::rename(Path("p2.trv"), Path("p2.keep"));
  fs::copy_file(Path("p3.trv"), Path("p2.trv"));
  check = Trove({"-f", "p%n.trv", "-K"});
  EXPECT_EQ(check.status, e2e::ExitStatus(2208));
  EXPECT_NE(check.err.find("File 'p2.trv' is part 3 of its series where part 2 was expected\n"),
            string::npos)
      << check.err;

  // Two per file: the second file is closed by the end of the run.
  r = Trove({"-fsrc.trv", "-F", "q%o.trv", "-Lm2"});
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  fs::rename(Path("q3.trv"), Path("q2.trv"));
  check = Trove({"-f", "q%n.trv", "-K"});
  EXPECT_EQ(check.status, 0) << e2e::Describe(check);
  EXPECT_NE(check.err.find("part 2 of 2\n"), string::npos) << check.err;
  // Three per file: the last file is closed by its limit, and marked last
  // at the end of the run.
  r = Trove({"-fsrc.trv", "-F", "r%o.trv", "-Lm3"});
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  check = Trove({"-f", "r%n.trv", "-K"});
  EXPECT_EQ(check.status, 0) << e2e::Describe(check);
  EXPECT_NE(check.err.find("File 'r1.trv': 3 messages, 2601 bytes, checksum correct, part 1 of 1\n"),
            string::npos)
      << check.err;
}

// A file cut short, loaded into a queue in units of two: the open unit is
// backed out, the report names what was committed before, and a load
// with -k puts what is there.
TEST_F(FileIntegrity, ACutFileLoadedUnderSyncpointIsBackedOut) {
  if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
  e2e::qm_env qm;
  ASSERT_EQ(qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1)\n").status, 0);
  MakeFile("five.trv", 5);
  string file = e2e::ReadFile(Path("five.trv"));
  // Cut inside the fifth message's first data line, after a whole byte.
  std::size_t fifth = 0;
  for (int i = 0; i < 5; ++i) fifth = file.find("A VER", fifth + 1);
  e2e::WriteFile(qm.File("cut.trv"), file.substr(0, file.find("\nX ", fifth) + 3 + 20));
  e2e::run_result r = qm.Trove({"-m", "QM1", "-oQ1", "-fcut.trv", "-t", "2"});
  EXPECT_EQ(r.status, e2e::ExitStatus(2208)) << e2e::Describe(r);
  EXPECT_NE(r.err.find("File 'cut.trv' was cut short: it ends without the end line its header "
                       "announces\n"),
            string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Operation rolled back, completed operations as follows:\n"), string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Written - Files:   0  Messages:      4"), string::npos) << r.err;
  EXPECT_EQ(qm.Depth("QM1", "Q1"), 4); // two units of two; the fifth, cut, never put
  r = qm.Trove({"-m", "QM1", "-oQ1", "-fcut.trv", "-k"});
  EXPECT_EQ(r.status, 0) << e2e::Describe(r);
  EXPECT_NE(r.err.find("Warning: File 'cut.trv' was cut short"), string::npos) << r.err;
  EXPECT_EQ(qm.Depth("QM1", "Q1"), 9);
}

// Unloads killed at random moments, into a new file and over a complete
// old one: a new file is refused when cut short (and its whole messages
// are what the queue holds), and the old file survives every kill whole.
TEST_F(FileIntegrity, AKilledUnloadLeavesNoFileThatPassesForWhole) {
  if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
  e2e::qm_env qm;
  ASSERT_EQ(qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1) MAXDEPTH(100000)\n").status, 0);
  constexpr int kTotal = 20000;
  ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q1", 1, kTotal).status, 0);
  std::vector<string> want;
  for (int i = 1; i <= kTotal; ++i) want.push_back(rel::Payload(i));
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
      EXPECT_EQ(check.status, e2e::ExitStatus(2208)) << "kill " << k << "\n" << e2e::Describe(check);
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
