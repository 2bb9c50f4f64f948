// Write-behind streams: every byte reaches the file in order whatever the
// sizes of the writes, ftell counts what was written, a drain makes the
// data visible, a failure of the thread's write comes back to the caller,
// and a stream left open at exit still writes its data.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "runtime/os_posix.h"
#include "runtime/os_write_behind.h"
#include "runtime_test_support.h"

namespace {

constexpr std::size_t kMiB = 1 << 20;

std::string Bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 rng(seed);
  for (char& c : s)
    c = static_cast<char>(rng());
  return s;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::FILE* OpenBehind(const std::string& path, const char* mode = "w") {
  std::FILE* fp = std::fopen(path.c_str(), mode);
  return fp != nullptr ? OsWriteBehind(fp) : nullptr;
}

TEST(WriteBehind, EveryByteArrivesInOrderAndFtellCountsThem) {
  TempDir dir;
  // Write sizes around the stream's chunk and stdio's buffer, then a run of
  // small ones: together several chunks.
  const std::size_t sizes[] = {0, 1, 8191, 8192, 8193, kMiB - 1, 1, kMiB, kMiB + 3, 100, 3 * kMiB};
  std::FILE* fp = OpenBehind(dir.File("out"));
  ASSERT_NE(fp, nullptr);
  ASSERT_TRUE(OsIsWriteBehind(fp));
  std::string expected;
  unsigned seed = 1;
  for (std::size_t n : sizes) {
    std::string part = Bytes(n, seed++);
    ASSERT_EQ(std::fwrite(part.data(), 1, n, fp), n);
    expected += part;
    EXPECT_EQ(std::ftell(fp), static_cast<long>(expected.size())) << "after " << n;
  }
  for (int i = 0; i < 20000; ++i) {
    std::string line = "line " + std::to_string(i) + "\n";
    ASSERT_GE(std::fputs(line.c_str(), fp), 0);
    expected += line;
  }
  EXPECT_EQ(std::ftell(fp), static_cast<long>(expected.size()));
  EXPECT_EQ(OsCloseStream(fp), 0);
  EXPECT_FALSE(OsIsWriteBehind(fp));
  EXPECT_TRUE(ReadAll(dir.File("out")) == expected);
}

TEST(WriteBehind, DrainMakesTheDataVisibleAndAppendKeepsWhatWasThere) {
  TempDir dir;
  {
    std::FILE* fp = std::fopen(dir.File("out").c_str(), "w");
    std::fputs("before\n", fp);
    std::fclose(fp);
  }
  std::FILE* fp = OpenBehind(dir.File("out"), "a");
  ASSERT_NE(fp, nullptr);
  std::string part = Bytes(kMiB + 10, 7);
  ASSERT_EQ(std::fwrite(part.data(), 1, part.size(), fp), part.size());
  EXPECT_EQ(OsDrainStream(fp), 0);
  EXPECT_TRUE(ReadAll(dir.File("out")) == "before\n" + part);
  EXPECT_EQ(OsCloseStream(fp), 0);
  EXPECT_TRUE(ReadAll(dir.File("out")) == "before\n" + part);
}

// /dev/full fails every write with ENOSPC: the failure reaches a drain, a
// later write and the close.
TEST(WriteBehind, AFailedWriteReachesTheCaller) {
  std::FILE* fp = OpenBehind("/dev/full");
  if (fp == nullptr) GTEST_SKIP() << "no /dev/full";
  std::string part = Bytes(2 * kMiB, 3);
  std::fwrite(part.data(), 1, part.size(), fp);
  EXPECT_EQ(OsDrainStream(fp), ENOSPC);
  errno = 0;
  EXPECT_LT(std::fwrite(part.data(), 1, part.size(), fp), part.size());
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(OsCloseStream(fp), ENOSPC);
}

TEST(WriteBehind, AStreamLeftOpenAtExitStillWritesItsData) {
  TempDir dir;
  std::string part = Bytes(kMiB / 2, 11);
  EXPECT_EXIT(
      {
        std::FILE* fp = OpenBehind(dir.File("out"));
        std::fwrite(part.data(), 1, part.size(), fp);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_TRUE(ReadAll(dir.File("out")) == part);
}

TEST(WriteBehind, OnlyRegularFilesAreWorthIt) {
  TempDir dir;
  std::FILE* file = std::fopen(dir.File("f").c_str(), "w");
  std::FILE* device = std::fopen("/dev/null", "w");
  ASSERT_NE(file, nullptr);
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(OsIsRegularFile(file));
  EXPECT_FALSE(OsIsRegularFile(device));
  EXPECT_FALSE(OsIsWriteBehind(file));
  std::fclose(file);
  std::fclose(device);
}

} // namespace
