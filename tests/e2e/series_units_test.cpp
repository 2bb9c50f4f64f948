// A destructive unload under syncpoint into a series of files whose limits
// end a file in the middle of a unit of work. Whatever fails in a later
// file (a write or a sync, at each call in turn) or whenever the run is
// killed, every message is exactly once on the queue or in a file; a file
// that reads as complete holds none that is still on the queue. The files
// are loaded back to another queue and, with what stayed on the source,
// compared whole with the messages put.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

// How the files of a series are ended: by count, by size (the message got
// before its file is known, browsed first under a selection, or converted,
// whose length is known only once it is got), or by age.
struct limit_case {
  const char* name;
  std::vector<std::string> args; // the limit, the batch, what paces it
  std::uintmax_t most_bytes = 0; // of a file, when it is bound
};

const limit_case kLimits[] = {
    {"Count", {"-Lm150", "-t100"}},
    {"Size", {"-Ls70k", "-t64"}, 70 * 1024},
    {"SizeSelected", {"-Ls70k", "-t64", "-smsg-"}, 70 * 1024},
    {"SizeConverted", {"-Ls70k", "-t64", "-c1208"}},
    {"Age", {"-La1s", "-t1000", "-D4"}},
};

class SeriesUnits : public testing::TestWithParam<limit_case> {
protected:
  e2e::qm_env qm;

  void SetUp() override {
    if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
    e2e::run_result r = qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1) MAXDEPTH(999999)\n"
                                           "DEFINE QLOCAL(Q2) MAXDEPTH(999999)\n");
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  }

  // Q1 holds messages 1..total again, Q2 nothing, and no file is left.
  void Refill(int total) {
    e2e::run_result r = qm.Qmlite({"runmqsc", "QM1"}, "CLEAR QLOCAL(Q1)\nCLEAR QLOCAL(Q2)\n");
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
    for (const std::string& f : SeriesFiles())
      std::filesystem::remove(f);
    ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q1", 1, total).status, 0);
  }

  std::vector<std::string> Unload() const {
    std::vector<std::string> argv{"-m", "QM1", "-IQ1", "-f" + qm.File("n%n.trv")};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    return argv;
  }

  // The files of the series, in their order.
  std::vector<std::string> SeriesFiles() const {
    std::vector<std::pair<int, std::string>> found;
    static const std::regex name("n([0-9]+)\\.trv");
    std::smatch m;
    for (const auto& e : std::filesystem::directory_iterator(qm.home.path)) {
      std::string leaf = e.path().filename().string();
      if (std::regex_match(leaf, m, name)) found.emplace_back(std::stoi(m[1]), e.path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> files;
    for (auto& [n, f] : found)
      files.push_back(f);
    return files;
  }

  // Whether the file reads as complete: its marks agree and it is whole.
  bool Complete(const std::string& file) const { return qm.Trove({"-f" + file, "-K"}).status == 0; }

  // Each file loaded to Q2 (a file the failure or the kill cut is read as
  // far as it goes), then every message of Q1 and Q2, sorted.
  std::vector<std::string> Everything(const std::string& when) const {
    for (const std::string& f : SeriesFiles()) {
      e2e::run_result r = qm.Trove({"-m", "QM1", "-oQ2", "-f" + f, "-k"});
      EXPECT_EQ(r.status, 0) << when << ": loading " << f << "\n" << e2e::Describe(r);
    }
    std::vector<std::string> all = rel::QueuePayloads(qm, "QM1", "Q1");
    for (std::string& p : rel::QueuePayloads(qm, "QM1", "Q2"))
      all.push_back(p);
    std::sort(all.begin(), all.end());
    return all;
  }

  // How the sorted payloads differ from messages 1..total, each once:
  // empty when they are the same.
  static std::string Difference(const std::vector<std::string>& all, int total) {
    std::map<std::string, int> seen;
    for (const std::string& p : all)
      ++seen[p];
    std::string missing, twice, foreign;
    for (int i = 1; i <= total; ++i) {
      auto at = seen.find(rel::Payload(i));
      if (at == seen.end()) missing += " " + std::to_string(i);
      if (at != seen.end() && at->second > 1) twice += " " + std::to_string(i);
      if (at != seen.end()) seen.erase(at);
    }
    for (const auto& [p, n] : seen)
      foreign += " " + p;
    std::string d;
    if (!missing.empty()) d += "missing:" + missing + "\n";
    if (!twice.empty()) d += "more than once:" + twice + "\n";
    if (!foreign.empty()) d += "not put:" + foreign + "\n";
    return d;
  }

  // The complete files hold no message that is still on Q1, and no message
  // twice between them.
  void CheckCompleteFiles(const std::string& when, bool all_but_last) const {
    std::vector<std::string> files = SeriesFiles();
    rel::tally t{0, {}};
    t.Add(rel::QueuePayloads(qm, "QM1", "Q1"));
    std::vector<std::string> complete;
    for (std::size_t i = 0; i < files.size(); ++i) {
      bool whole = Complete(files[i]);
      if (GetParam().most_bytes != 0) {
        EXPECT_LE(std::filesystem::file_size(files[i]), GetParam().most_bytes) << when;
      }
      // Only the file open at the end may be cut: the limits ended the others.
      if (all_but_last && i + 1 < files.size()) {
        EXPECT_TRUE(whole) << when << ": " << files[i];
      }
      if (!whole) continue;
      for (std::string& p : rel::FilePayloads(e2e::ReadFile(files[i])))
        complete.push_back(p);
    }
    t.Add(complete);
    EXPECT_EQ(t.Shared(0, 1), 0) << when << ": in a complete file and on the queue";
    EXPECT_EQ(t.DuplicatesWithin(1), 0) << when;
  }
};

// A write (ENOSPC) or a sync (EIO) fails at each call in turn, until the
// run goes through.
TEST_P(SeriesUnits, AFailureInALaterFileLeavesEachMessageOnce) {
  constexpr int kTotal = 300;
  const std::pair<const char*, const char*> faults[] = {{"write", "ENOSPC"}, {"fsync", "EIO"}};
  for (auto [call, err] : faults) {
    int failed = 0;
    for (int n = 1; n <= 60; ++n) {
      Refill(kTotal);
      std::string plan = std::string(call) + ":" + std::to_string(n) + ":" + err;
      std::string when = std::string(GetParam().name) + " TROVE_FAULT=" + plan;
      e2e::run_result r = qm.Trove(Unload(), qm.Options("", {"TROVE_FAULT=" + plan}));
      CheckCompleteFiles(when, true);
      EXPECT_EQ(Difference(Everything(when), kTotal), "") << when << "\n" << e2e::Describe(r);
      if (r.status == 0) break;
      EXPECT_EQ(r.status, e2e::ExitStatus(2102)) << when << "\n" << e2e::Describe(r);
      ++failed;
    }
    // The faults met the series beyond its first file.
    EXPECT_GT(failed, 2) << call;
  }
}

// Killed at random moments: the complete files and the queue never share
// a message. The file open at the kill may hold the uncommitted tail of its
// unit too, which is back on the queue; it reads as cut short.
TEST_P(SeriesUnits, AKillLeavesNoCompleteFileWithMessagesOnTheQueue) {
  int total = e2e::EnvNumber("TROVE_RELIABILITY_MSGS", 1500);
  int kills = e2e::EnvNumber("TROVE_RELIABILITY_KILLS", 4);
  unsigned seed = e2e::EnvSeed("TROVE_RELIABILITY_SEED");
  if (seed == 0) seed = std::random_device{}();
  std::mt19937 random(seed);
  Refill(total);
  std::vector<std::string> argv{e2e::TroveBin()};
  for (const std::string& a : Unload())
    argv.push_back(a);
  double whole_ms = e2e::TimedMs(argv, qm.Options());
  for (int k = 1; k <= kills; ++k) {
    Refill(total);
    int after_ms = std::uniform_int_distribution<int>(0, static_cast<int>(whole_ms))(random);
    rel::child c = rel::Start(argv, qm.Options(), qm.File("run" + std::to_string(k)));
    ASSERT_GT(c.pid, 0);
    rel::Sleep(after_ms);
    kill(c.pid, SIGKILL);
    e2e::run_result r = rel::Finish(&c);
    std::string when = std::string(GetParam().name) + " kill after " + std::to_string(after_ms) +
                       " ms of " + std::to_string(static_cast<int>(whole_ms)) + ", seed " +
                       std::to_string(seed) + ", status " + std::to_string(r.status);
    CheckCompleteFiles(when, false);
    rel::tally t{total, {}};
    t.Add(rel::QueuePayloads(qm, "QM1", "Q1"));
    std::vector<std::string> in_files;
    for (const std::string& f : SeriesFiles())
      for (std::string& p : rel::FilePayloads(e2e::ReadFile(f)))
        in_files.push_back(p);
    t.Add(in_files);
    EXPECT_EQ(t.Missing(), 0) << when;
    EXPECT_EQ(t.Foreign(), 0) << when;
    EXPECT_EQ(t.DuplicatesWithin(0) + t.DuplicatesWithin(1), 0) << when;
  }
}

// Messages of many lengths, some far longer than the get's first buffer,
// under a size limit: a get takes only a message that fits in the open
// file, so every file stays within the limit, is complete, and the series
// loads back as the messages were, in order; also when a write fails.
// (Long data lines, -dw1000, so that twice the data and 1024 bytes bound a
// block: 25-byte lines take 2.12 bytes a byte.)
TEST(SizeLimitedSeries, MessagesOfManyLengthsStayWithinEachFile) {
  if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
  e2e::qm_env qm;
  e2e::run_result r = qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\n");
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  std::mt19937 random(e2e::EnvSeed("TROVE_RELIABILITY_SEED") + 7);
  std::string lines;
  for (int i = 1; i <= 200; ++i) {
    int n = i % 37 == 0 ? 30000 : std::uniform_int_distribution<int>(10, 3000)(random);
    lines += rel::Payload(i) + std::string(static_cast<std::size_t>(n), 'x') + "\n";
  }
  constexpr std::uintmax_t kLimit = 100 * 1024;
  for (int n = 1; n <= 60; ++n) {
    ASSERT_EQ(qm.Qmlite({"runmqsc", "QM1"}, "CLEAR QLOCAL(Q1)\nCLEAR QLOCAL(Q2)\n").status, 0);
    ASSERT_EQ(qm.Qmlite({"amqsput", "Q1", "QM1", "-t", "500"}, lines).status, 0);
    std::vector<std::string> files;
    for (int k = 1; std::filesystem::exists(qm.File("n" + std::to_string(k) + ".trv")); ++k)
      std::filesystem::remove(qm.File("n" + std::to_string(k) + ".trv"));
    std::string plan = "write:" + std::to_string(n) + ":ENOSPC";
    r = qm.Trove({"-m", "QM1", "-IQ1", "-f" + qm.File("n%n.trv"), "-Ls100k", "-t50", "-dw1000"},
                 qm.Options("", {"TROVE_FAULT=" + plan}));
    std::string when = plan + "\n" + e2e::Describe(r);
    for (int k = 1; std::filesystem::exists(qm.File("n" + std::to_string(k) + ".trv")); ++k)
      files.push_back(qm.File("n" + std::to_string(k) + ".trv"));
    for (std::size_t k = 0; k < files.size(); ++k) {
      EXPECT_LE(std::filesystem::file_size(files[k]), kLimit) << files[k] << " " << when;
      if (k + 1 < files.size() || r.status == 0) {
        EXPECT_EQ(qm.Trove({"-f" + files[k], "-K"}).status, 0) << files[k] << " " << when;
      }
      EXPECT_EQ(qm.Trove({"-m", "QM1", "-f" + files[k], "-oQ2", "-k"}).status, 0) << when;
    }
    // The files in their order, then what stayed on the source: the
    // messages as they were put.
    std::string back = qm.Qmlite({"amqsget", "Q2", "QM1", "-w", "0"}).out +
                       qm.Qmlite({"amqsget", "Q1", "QM1", "-w", "0"}).out;
    EXPECT_TRUE(back == lines) << when << "\n" << back.size() << " bytes back of " << lines.size();
    if (r.status == 0) {
      EXPECT_GT(files.size(), 5u);
      break;
    }
  }
}

// A file-to-file series whose writes fail at each call in turn: a part
// that could not be written whole is removed, so that every file left is
// complete, they hold the first messages of the input in order, and the
// report counts exactly those.
TEST(FailedFileSeries, LeavesOnlyCompletePartsAndReportsThem) {
  constexpr int kTotal = 10;
  e2e::temp_dir dir;
  std::string input = "* TROVE\n\n";
  for (int i = 1; i <= kTotal; ++i)
    input += "N\nT " + rel::Payload(i) + "\n\n";
  e2e::WriteFile(dir.File("in.trv"), input);
  e2e::run_options o;
  o.cwd = dir.path;
  int failed = 0;
  for (int n = 1; n <= 40; ++n) {
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
      if (e.path().filename().string()[0] == 'r') std::filesystem::remove(e.path());
    o.env = {"TROVE_FAULT=write:" + std::to_string(n) + ":ENOSPC"};
    e2e::run_result r = e2e::Run({e2e::TroveBin(), "-fin.trv", "-Fr%o.trv", "-Lm3"}, o);
    std::string when = "write " + std::to_string(n) + "\n" + e2e::Describe(r);
    std::vector<std::string> parts, got;
    for (int first = 1; first <= kTotal; first += 3)
      if (std::filesystem::exists(dir.File("r" + std::to_string(first) + ".trv")))
        parts.push_back(dir.File("r" + std::to_string(first) + ".trv"));
    for (const std::string& f : parts) {
      EXPECT_EQ(e2e::Run({e2e::TroveBin(), "-f" + f, "-K"}).status, 0) << f << " " << when;
      for (std::string& p : rel::FilePayloads(e2e::ReadFile(f)))
        got.push_back(p);
    }
    std::vector<std::string> first_ones;
    for (std::size_t i = 1; i <= got.size(); ++i)
      first_ones.push_back(rel::Payload(static_cast<int>(i)) + "\n"); // a T line ends its text
    EXPECT_EQ(got, first_ones) << when;
    EXPECT_EQ(rel::ReportedMessages(r.err, "Written"), static_cast<int>(got.size())) << when;
    EXPECT_NE(r.err.find("Written - Files:" + std::string(parts.size() < 10 ? "   " : "  ") +
                         std::to_string(parts.size()) + " "),
              std::string::npos)
        << when;
    if (r.status == 0) {
      EXPECT_EQ(got.size(), static_cast<std::size_t>(kTotal)) << when;
      break;
    }
    EXPECT_EQ(r.status, e2e::ExitStatus(2102)) << when;
    EXPECT_EQ(e2e::Count(r.err, "could not be written whole and was removed"), 1) << when;
    ++failed;
  }
  EXPECT_GT(failed, 4);
}

INSTANTIATE_TEST_SUITE_P(Limits, SeriesUnits, testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
