// Generic unload of a queue manager into a directory of compressed files
// (the file type ends in ".zst"), split by a size limit that counts the
// compressed bytes, and the load of that directory into another queue
// manager: every message comes back in order. Skipped while qmlite has no
// command server.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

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

} // namespace
