// Compressed unloads killed with SIGKILL at random moments: into a new
// file each run, over an existing file (-F, replaced only by a complete
// one), into a series split by size, and appended run after run onto one
// file. After each kill every file either reads whole (-K) or is refused
// naming itself; the messages a file decodes up to its damage (read on
// with -k) plus the source queue hold every message, none twice within
// one end; at both ends only within the batch between the file's drain and the get's
// commit, or (-t 0) the one message delivered but not yet removed. An
// append onto a file that a killed run left cut short must be refused
// before a message is taken: what it appended behind the cut could never
// be read back. A last run completes the unload.
//
// TROVE_RELIABILITY_MSGS, TROVE_RELIABILITY_KILLS and
// TROVE_RELIABILITY_SEED scale and repeat a run (scripts/reliability).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBatch = 200;           // the default -t
constexpr int kRefused = 2208 & 0xFF; // the exit status of a file refused

enum class output { fresh, existing, series, append };

struct kill_case {
  const char* name;
  const char* ext; // ".zst" or ".gz"
  output to;
  bool no_syncpoint = false;
};

class KillCompressed : public testing::TestWithParam<kill_case> {
protected:
  e2e::qm_env qm;
  int total = e2e::EnvNumber("TROVE_RELIABILITY_MSGS", 2000);
  int kills = e2e::EnvNumber("TROVE_RELIABILITY_KILLS", 3);
  unsigned seed = e2e::EnvSeed("TROVE_RELIABILITY_SEED");
  std::string out_dir, old_file, old_bytes;
  std::string append_name; // the file the append runs extend
  int appends = 0;         // append files started (a refused one is left)
  double start_ms = 0, per_msg_ms = 0;

  std::string Ext() const { return std::string(".trv") + GetParam().ext; }

  void SetUp() override {
    if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
    std::string deep;
    for (const char* q : {"Q1", "Q3"})
      deep += "DEFINE QLOCAL(" + std::string(q) + ") MAXDEPTH(999999999)\n";
    e2e::run_result r = qm.MakeQmgr("QM1", deep);
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
    out_dir = qm.File("out");
    fs::create_directory(out_dir);
    fs::create_directory(qm.File("decoded"));
    if (GetParam().to == output::existing) {
      // An old file of other messages, which a kill must leave as it was.
      old_file = out_dir + "/old" + Ext();
      ASSERT_EQ(qm.Qmlite({"amqsput", "Q3", "QM1"}, "old one\nold two\n").status, 0);
      r = qm.Trove({"-m", "QM1", "-IQ3", "-f" + old_file, "-q"});
      ASSERT_EQ(r.status, 0) << e2e::Describe(r);
      old_bytes = e2e::ReadFile(old_file);
    }
    NextAppendFile();
    ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q1", 1, total).status, 0);
    if (seed == 0) seed = std::random_device{}();
    Calibrate();
  }

  void NextAppendFile() { append_name = out_dir + "/app" + std::to_string(++appends) + Ext(); }

  std::vector<std::string> Argv(const std::string& queue, const std::string& stem) {
    std::vector<std::string> argv{e2e::TroveBin(), "-m", "QM1", "-I" + queue, "-q"};
    if (GetParam().no_syncpoint) argv.push_back("-t0");
    switch (GetParam().to) {
    case output::fresh:
      argv.push_back("-f" + out_dir + "/" + stem + Ext());
      break;
    case output::existing:
      argv.push_back("-F" + old_file);
      break;
    case output::series:
      argv.insert(argv.end(), {"-f" + out_dir + "/" + stem + ".%N" + Ext(), "-Ls2k"});
      break;
    case output::append:
      argv.insert(argv.end(), {"-aa", "-f" + append_name});
      break;
    }
    return argv;
  }

  double TimedMs(const std::vector<std::string>& argv) { return e2e::TimedMs(argv, qm.Options()); }

  // The same unload of a spare queue (into a file of its own, then
  // removed) tells how long a run takes to start and per message.
  void Calibrate() {
    std::string keep_old = old_bytes, keep_append = append_name;
    append_name = qm.File("calibrate" + Ext());
    if (!old_file.empty()) old_file = qm.File("calibrate_old" + Ext());
    start_ms = TimedMs(Argv("Q3", "empty"));
    int n = std::min(total, 1000);
    ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q3", 1, n).status, 0);
    per_msg_ms = std::max(0.0, TimedMs(Argv("Q3", "calibrate")) - start_ms) / n;
    for (const auto& e : fs::directory_iterator(out_dir))
      if (e.path().filename().string().rfind("calibrate", 0) == 0) fs::remove(e.path());
    if (!old_file.empty()) old_file = out_dir + "/old" + Ext();
    append_name = keep_append;
  }

  // The -K verdict on a file: 0 whole, kRefused with the file named.
  int Check(const std::string& path, const std::string& when) {
    e2e::run_result r = qm.Trove({"-K", "-f" + path});
    EXPECT_TRUE(r.status == 0 || r.status == kRefused) << when << "\n" << e2e::Describe(r);
    if (r.status != 0) {
      EXPECT_NE(r.err.find("'" + path + "'"), std::string::npos) << when << "\n" << r.err;
    }
    return r.status;
  }

  // The payloads a file gives up to its damage, read on with -k as a user
  // recovers a killed run's file: rewritten as a plain file.
  std::vector<std::string> Decoded(const std::string& path) {
    std::string plain = qm.File("decoded/plain.trv");
    fs::remove(plain);
    e2e::run_result r = qm.Trove({"-k", "-f" + path, "-F" + plain, "-q"});
    EXPECT_EQ(r.status, 0) << path << "\n" << e2e::Describe(r);
    return rel::FilePayloads(e2e::ReadFile(plain));
  }

  // Store 0 the source queue, store 1 every file (temporary ones
  // included); the old file counts only once it was replaced.
  rel::tally Where(const std::string& when, int* refused) {
    rel::tally t{total, {}};
    t.Add(rel::QueuePayloads(qm, "QM1", "Q1"));
    std::vector<std::string> all;
    *refused = 0;
    for (const auto& e : fs::directory_iterator(out_dir)) {
      std::string path = e.path().string();
      if (!e.is_regular_file() || e.file_size() == 0) continue;
      if (path == old_file && e2e::ReadFile(path) == old_bytes) continue;
      *refused += Check(path, when) != 0;
      for (std::string& p : Decoded(path))
        all.push_back(p);
    }
    t.Add(all);
    return t;
  }

  int AllowedAtBoth() const { return GetParam().no_syncpoint ? 1 : kBatch; }
};

TEST_P(KillCompressed, EveryMessageIsOnTheQueueOrInAReadableFile) {
  std::mt19937 random(seed);
  int left = total, most_at_both = 0, carried = 0, files_refused = 0, appends_refused = 0;
  for (int run = 1; run <= kills; ++run) {
    std::uniform_int_distribution<int> moment(static_cast<int>(start_ms / 2),
                                              static_cast<int>(start_ms + left * per_msg_ms));
    int after_ms = moment(random);
    rel::child c =
        rel::Start(Argv("Q1", "run" + std::to_string(run)), qm.Options(), qm.File("run"));
    ASSERT_GT(c.pid, 0);
    rel::Sleep(after_ms);
    kill(c.pid, SIGKILL);
    e2e::run_result r = rel::Finish(&c);
    std::string when = "kill " + std::to_string(run) + " after " + std::to_string(after_ms) +
                       " ms, seed " + std::to_string(seed) + ", status " + std::to_string(r.status);
    if (!old_file.empty() && e2e::ReadFile(old_file) != old_bytes) {
      EXPECT_EQ(Check(old_file, when), 0) << "the old file is replaced only by a whole one";
    }
    int refused = 0;
    rel::tally t = Where(when, &refused);
    files_refused += refused;
    EXPECT_EQ(t.Missing(), 0) << when;
    EXPECT_EQ(t.Foreign(), 0) << when;
    EXPECT_EQ(t.DuplicatesWithin(0), 0) << when;
    int at_both = t.Shared(0, 1);
    EXPECT_LE(at_both, AllowedAtBoth()) << when;
    most_at_both = std::max(most_at_both, at_both);
    // A second copy in the files only of a message a later run took again.
    EXPECT_LE(t.DuplicatesWithin(1), carried) << when;
    carried += at_both;
    left = t.Count(0);

    int depth = qm.Depth("QM1", "Q1");
    if (GetParam().to == output::append && depth > 0 && fs::exists(append_name) &&
        Check(append_name, when) != 0) {
      // The killed run left the file cut short: appending to it must be
      // refused with the file as it was and every message on the queue
      // (the file is opened at the first message: none, no open).
      std::string before = e2e::ReadFile(append_name);
      e2e::run_result a = e2e::Run(Argv("Q1", ""), qm.Options());
      EXPECT_NE(a.status, 0) << when << "\n" << e2e::Describe(a);
      EXPECT_NE(a.err.find("'" + append_name + "'"), std::string::npos) << a.err;
      EXPECT_EQ(e2e::ReadFile(append_name), before) << when;
      EXPECT_EQ(qm.Depth("QM1", "Q1"), depth) << when;
      ++appends_refused;
      NextAppendFile();
    }
  }
  e2e::run_result r = e2e::Run(Argv("Q1", "last"), qm.Options());
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  int refused = 0;
  rel::tally t = Where("after the last run, seed " + std::to_string(seed), &refused);
  EXPECT_EQ(t.Missing(), 0);
  EXPECT_EQ(t.Foreign(), 0);
  EXPECT_EQ(t.Count(0), 0) << "the last run took every message";
  EXPECT_LE(t.DuplicatesWithin(1), carried);
  std::printf("reliability: case=%s msgs=%d kills=%d most_at_both=%d files_refused=%d "
              "appends_refused=%d second_copies=%d seed=%u start_ms=%.0f per_msg_us=%.0f\n",
              GetParam().name, total, kills, most_at_both, files_refused, appends_refused,
              t.DuplicatesWithin(1), seed, start_ms, per_msg_ms * 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Unloads, KillCompressed,
    testing::Values(kill_case{"NewZstd", ".zst", output::fresh},
                    kill_case{"NewGzip", ".gz", output::fresh},
                    kill_case{"NewZstdNoSyncpoint", ".zst", output::fresh, true},
                    kill_case{"ExistingZstd", ".zst", output::existing},
                    kill_case{"ExistingGzip", ".gz", output::existing},
                    kill_case{"SeriesZstd", ".zst", output::series},
                    kill_case{"SeriesGzipNoSyncpoint", ".gz", output::series, true},
                    kill_case{"AppendZstd", ".zst", output::append},
                    kill_case{"AppendGzip", ".gz", output::append},
                    kill_case{"AppendGzipNoSyncpoint", ".gz", output::append, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A compressed file as a killed unload leaves it: every message decodes,
// but its last frame is not closed (the zstd checksum, the gzip trailer
// are missing). An append onto it is refused, the file and the queue as
// they were; a load refuses it and backs out, and with -k loads every
// message before the cut, with one warning.
TEST(CutCompressedFile, AnAppendIsRefusedAndMinusKLoadsEveryWholeMessage) {
  if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
  e2e::qm_env qm;
  ASSERT_EQ(qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\n").status, 0);
  const std::string three = "one\ntwo\nthree\n";
  struct kind {
    const char* ext;
    std::size_t tail; // the bytes that close the last frame
  };
  for (kind k : {kind{".zst", 4}, kind{".gz", 8}}) {
    SCOPED_TRACE(k.ext);
    const std::string name = std::string("cut.trv") + k.ext, path = qm.File(name);
    ASSERT_EQ(qm.Qmlite({"amqsput", "Q1", "QM1"}, three).status, 0);
    e2e::run_result r = qm.Trove({"-m", "QM1", "-IQ1", "-f" + name, "-q"});
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
    std::string whole = e2e::ReadFile(path);
    ASSERT_GT(whole.size(), k.tail);
    const std::string cut = whole.substr(0, whole.size() - k.tail);
    e2e::WriteFile(path, cut);

    ASSERT_EQ(qm.Qmlite({"amqsput", "Q1", "QM1"}, "four\n").status, 0);
    r = qm.Trove({"-m", "QM1", "-IQ1", "-aa", "-f" + name, "-q"});
    EXPECT_EQ(r.status, kRefused) << e2e::Describe(r);
    const char* codec = k.ext == std::string(".zst") ? "zstd" : "gzip";
    EXPECT_EQ(r.err, "Can not append to file '" + name + "': the " + codec +
                         " data end inside a frame: the file is cut short\n\n");
    EXPECT_EQ(e2e::ReadFile(path), cut);
    EXPECT_EQ(qm.Qmlite({"amqsget", "Q1", "QM1", "-w", "1"}).out, "four\n");

    r = qm.Trove({"-m", "QM1", "-f" + name, "-oQ2", "-q"});
    EXPECT_EQ(r.status, kRefused) << e2e::Describe(r);
    EXPECT_EQ(qm.Depth("QM1", "Q2"), 0) << "a refused file backs out";
    r = qm.Trove({"-m", "QM1", "-f" + name, "-oQ2", "-q", "-k"});
    EXPECT_EQ(r.status, 0) << e2e::Describe(r);
    EXPECT_EQ(r.err, "Warning: Can not read file '" + name + "': the " + codec +
                         " data end inside a frame: the file is cut short; read all the same "
                         "(-k)\n");
    EXPECT_EQ(qm.Qmlite({"amqsget", "Q2", "QM1", "-w", "1"}).out, three);
  }
}

} // namespace
