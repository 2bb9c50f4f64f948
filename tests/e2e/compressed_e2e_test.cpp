// Compressed message files end to end: a generic unload into a directory
// of zstd files (the file type ends in ".zst"), split by a size limit that
// counts the compressed bytes, loaded into another queue manager (skipped
// while qmlite has no command server); and a move into a gzip file killed
// at random moments, which loses no message.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kLimit = 64 * 1024;

// Lines of random letters: they compress about in half once written as
// hex, so the compressed files are many times smaller than the text.
std::string RandomLines(int n, int length) {
  std::mt19937 rng(7);
  std::string lines;
  for (int i = 0; i < n; ++i) {
    lines += std::to_string(i) + " ";
    for (int k = 0; k < length; ++k)
      lines += static_cast<char>('a' + rng() % 26);
    lines += "\n";
  }
  return lines;
}

TEST(CompressedGenericE2e, ADirectoryOfZstdFilesRoundTripsAndItsLimitCountsCompressedBytes) {
  if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
  e2e::qm_env env;
  const char* queues = "DEFINE QLOCAL(A)\nDEFINE QLOCAL(B)\n";
  ASSERT_EQ(env.MakeQmgr("QM1", queues).status, 0);
  if (env.Qmlite({"strmqcsv", "QM1"}).status != 0) GTEST_SKIP() << "no command server";
  const std::string dir = env.File("unload");
  fs::create_directory(dir);
  const std::string a = RandomLines(400, 2000), b = "b1\nb2\n";
  ASSERT_EQ(env.Qmlite({"amqsput", "A", "QM1"}, a).status, 0);
  ASSERT_EQ(env.Qmlite({"amqsput", "B", "QM1"}, b).status, 0);

  e2e::run_result r = env.Trove({"-m", "QM1", "-i*", "-f" + dir + "/*.trv.zst", "-Ls64k"});
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  env.Qmlite({"endmqcsv", "QM1"});
  ASSERT_TRUE(fs::exists(dir + "/B.trv.zst"));
  // A's 800 KB of text take 2 MB as a message file, about 0.7 MB
  // compressed: some ten files (not thirty), each closed once its
  // compressed size reached the limit.
  int parts = 0;
  for (; fs::exists(dir + "/A$" + std::to_string(parts + 1) + ".trv.zst"); ++parts) {
    const std::uintmax_t size = fs::file_size(dir + "/A$" + std::to_string(parts + 1) + ".trv.zst");
    EXPECT_LT(size, kLimit + 16 * 1024) << "part " << parts + 1;
    if (fs::exists(dir + "/A$" + std::to_string(parts + 2) + ".trv.zst")) {
      EXPECT_GE(size, kLimit) << "part " << parts + 1;
    }
  }
  EXPECT_GE(parts, 5);
  EXPECT_LE(parts, 16);

  ASSERT_EQ(env.MakeQmgr("QM2", queues).status, 0);
  r = env.Trove({"-m", "QM2", "-f" + dir + "/*.trv.zst", "-o*"});
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  EXPECT_EQ(env.Qmlite({"amqsget", "A", "QM2", "-w", "1"}).out, a);
  EXPECT_EQ(env.Qmlite({"amqsget", "B", "QM2", "-w", "1"}).out, b);
  for (const char* qm : {"QM1", "QM2"})
    env.Qmlite({"endmqm", "-i", qm});
}

// Each kill falls anywhere in a move under syncpoint (batches of 50);
// after it every message is on the queue, once, or whole in one of the
// files as gzip itself decodes them up to the cut: each commit came after
// the data before it were flushed through the compressor into the file.
TEST(CompressedKillE2e, AMoveIntoAGzipFileKilledAtRandomLosesNoMessage) {
  if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
  const std::string gzip = fs::exists("/usr/bin/gzip") ? "/usr/bin/gzip" : "/bin/gzip";
  if (!fs::exists(gzip)) GTEST_SKIP() << "no gzip command";
  e2e::qm_env qm;
  ASSERT_EQ(qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1) MAXDEPTH(999999)\n").status, 0);
  const int total = 20000; // some 5000 a run moves in the time it is given
  ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q1", 1, total).status, 0);
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::vector<std::string> files;
  int killed_working = 0;
  for (int run = 1; run <= 4; ++run) {
    files.push_back(qm.File("out" + std::to_string(run) + ".trv.gz"));
    rel::child c = rel::Start({e2e::TroveBin(), "-m", "QM1", "-IQ1", "-t50", "-f" + files.back()},
                              qm.Options(), qm.File("run" + std::to_string(run)));
    ASSERT_GT(c.pid, 0);
    const int after_ms = std::uniform_int_distribution<int>(10, 300)(random);
    rel::Sleep(after_ms);
    kill(c.pid, SIGKILL);
    if (rel::Finish(&c).status == 128 + SIGKILL) ++killed_working;
    rel::tally t{total, {}};
    t.Add(rel::QueuePayloads(qm, "QM1", "Q1"));
    std::vector<std::string> in_files;
    for (const std::string& f : files) {
      if (!fs::exists(f)) continue; // killed before its file was made
      // A cut file: gzip writes what it decodes, then fails at the cut.
      for (std::string& p : rel::FilePayloads(e2e::Run({gzip, "-dc", f}, qm.Options()).out))
        in_files.push_back(p);
    }
    t.Add(in_files);
    const std::string when = "kill " + std::to_string(run) + " after " + std::to_string(after_ms) +
                             " ms, seed " + std::to_string(seed);
    EXPECT_EQ(t.Missing(), 0) << when;
    EXPECT_EQ(t.Foreign(), 0) << when;
    EXPECT_EQ(t.DuplicatesWithin(0), 0) << when;
  }
  EXPECT_GT(killed_working, 0) << "no kill met a run at work, seed " << seed;
  std::printf("compressed kills: %d of 4 met a working run, seed %u\n", killed_working, seed);
}

} // namespace
