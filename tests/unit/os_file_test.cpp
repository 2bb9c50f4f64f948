// The program's own files: every byte written arrives in order, plain or
// written behind, whatever the sizes of the writes and whatever the
// descriptor does (EINTR, short writes); a failure is kept, nothing goes
// after the gap, and the drain, the sync and the close report it; reads
// fail the same way; a filter sits on both sides; a read that waits on a
// silent FIFO ends when a stop is asked for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "runtime/os_file.h"
#include "runtime/os_posix.h"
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

// Write sizes around the buffer and the writer's chunk, then small ones.
const std::size_t kSizes[] = {
    0, 1, 8191, OS_FILE_BUFFER - 1, OS_FILE_BUFFER, 3, kMiB - 1, 1, kMiB + 3, 100, 3 * kMiB, 7, 65};

struct FaultGuard {
  ~FaultGuard() { OsFileInjectFault(os_fault::none, 0, 0); }
};

// Writes kSizes' pieces to a new file; returns what was written.
std::string WriteAll(os_file* f, unsigned seed) {
  std::string all;
  for (std::size_t n : kSizes) {
    std::string piece = Bytes(n, seed++);
    EXPECT_EQ(OsFileWrite(f, piece.data(), piece.size()), 0);
    all += piece;
    EXPECT_EQ(OsFileTell(f), static_cast<std::int64_t>(all.size()));
  }
  return all;
}

// Plain and behind, with the descriptor interrupted or short at every
// third write: the file is byte for byte what was written.
TEST(OsFile, EveryByteArrivesInOrderWhateverTheDescriptorDoes) {
  const struct {
    bool behind;
    int err; // -1: no fault; 0: short writes
  } cases[] = {{false, -1}, {true, -1}, {false, EINTR}, {true, EINTR}, {false, 0}, {true, 0}};
  for (const auto& c : cases) {
    FaultGuard guard;
    TempDir dir;
    std::string path = dir.File("out");
    os_file* f = OsFileOpen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    if (c.behind) {
      ASSERT_TRUE(OsFileWriteBehind(f));
    }
    if (c.err >= 0) OsFileInjectFault(os_fault::write, 3, c.err, true);
    std::string all = WriteAll(f, 7);
    EXPECT_EQ(OsFileClose(f), 0);
    EXPECT_TRUE(ReadFile(path) == all) << "behind " << c.behind << " fault " << c.err;
  }
}

// Written behind, the bytes go straight to the writer thread's ring; what
// the buffer held from before the thread started still comes first.
TEST(OsFile, BytesBufferedBeforeTheWriterThreadStartedComeFirst) {
  TempDir dir;
  std::string path = dir.File("out");
  os_file* f = OsFileOpen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::string before = Bytes(1000, 1), after = Bytes(3 * kMiB + 5, 2);
  ASSERT_EQ(OsFileWrite(f, before.data(), before.size()), 0);
  ASSERT_TRUE(OsFileWriteBehind(f));
  ASSERT_EQ(OsFileWrite(f, after.data(), after.size()), 0);
  ASSERT_EQ(OsFileWrite(f, before.data(), before.size()), 0);
  EXPECT_EQ(OsFileTell(f), static_cast<std::int64_t>(2 * before.size() + after.size()));
  EXPECT_EQ(OsFileClose(f), 0);
  EXPECT_TRUE(ReadFile(path) == before + after + before);
}

// The nth write(2) fails with ENOSPC: the failure comes back from the
// write, the drain and the close, and the file holds a prefix of the
// data that ends where a whole write ended, nothing after the gap.
TEST(OsFile, AFailedWriteIsKeptAndNothingFollowsTheGap) {
  for (bool behind : {false, true})
    for (int nth : {1, 2, 5}) {
      FaultGuard guard;
      TempDir dir;
      std::string path = dir.File("out");
      os_file* f = OsFileOpen(path.c_str(), "w");
      ASSERT_NE(f, nullptr);
      if (behind) {
        ASSERT_TRUE(OsFileWriteBehind(f));
      }
      OsFileInjectFault(os_fault::write, nth, ENOSPC);
      std::string all;
      int first = 0;
      for (int i = 0; i < 40; ++i) {
        std::string piece = Bytes(300 * 1024, static_cast<unsigned>(i));
        int err = OsFileWrite(f, piece.data(), piece.size());
        if (err != 0 && first == 0) first = err;
        all += piece;
      }
      EXPECT_EQ(OsFileDrain(f), ENOSPC);
      EXPECT_EQ(OsFileSync(f), ENOSPC);
      EXPECT_EQ(OsFileClose(f), ENOSPC);
      EXPECT_TRUE(first == 0 || first == ENOSPC);
      std::string got = ReadFile(path);
      EXPECT_LT(got.size(), all.size()) << "behind " << behind << " nth " << nth;
      EXPECT_TRUE(all.compare(0, got.size(), got) == 0) << "behind " << behind << " nth " << nth;
    }
}

TEST(OsFile, ADeviceThatIsFullFailsTheDrainAndTheClose) {
  os_file* f = OsFileOpen("/dev/full", "w");
  if (f == nullptr) GTEST_SKIP() << "no /dev/full";
  EXPECT_FALSE(OsFileIsRegular(f));
  EXPECT_FALSE(OsFileWriteBehind(f)) << "only regular files are written behind";
  EXPECT_FALSE(OsFileIsWrittenBehind(f));
  EXPECT_EQ(OsFileWrite(f, "abc", 3), 0); // buffered
  EXPECT_EQ(OsFileDrain(f), ENOSPC);
  EXPECT_EQ(OsFileWrite(f, "d", 1), ENOSPC);
  EXPECT_EQ(OsFileClose(f), ENOSPC);
}

// A file left open when the process exits: what its buffers held still
// reaches it, plain or written behind.
TEST(OsFile, AFileLeftOpenAtExitStillGetsItsData) {
  for (bool behind : {false, true}) {
    TempDir dir;
    std::string part = Bytes(kMiB + kMiB / 2, 11);
    EXPECT_EXIT(
        {
          os_file* f = OsFileOpen(dir.File("out").c_str(), "w");
          if (behind) OsFileWriteBehind(f);
          OsFileWrite(f, part.data(), part.size());
          std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_TRUE(ReadFile(dir.File("out")) == part) << "behind " << behind;
  }
}

TEST(OsFile, AppendKeepsWhatWasThereAndCountsFromTheEnd) {
  TempDir dir;
  std::string path = dir.File("out");
  {
    std::FILE* fp = std::fopen(path.c_str(), "w");
    std::fputs("before\n", fp);
    std::fclose(fp);
  }
  for (bool behind : {false, true}) {
    std::string old = ReadFile(path);
    os_file* f = OsFileOpen(path.c_str(), "a");
    ASSERT_NE(f, nullptr);
    if (behind) {
      ASSERT_TRUE(OsFileWriteBehind(f));
    }
    EXPECT_EQ(OsFileTell(f), static_cast<std::int64_t>(old.size()));
    EXPECT_EQ(OsFileWrite(f, "after\n", 6), 0);
    EXPECT_EQ(OsFileTell(f), static_cast<std::int64_t>(old.size() + 6));
    EXPECT_EQ(OsFileDrain(f), 0);
    EXPECT_EQ(ReadFile(path), old + "after\n") << "a drain makes the data visible";
    EXPECT_EQ(OsFileClose(f), 0);
  }
  EXPECT_EQ(ReadFile(path), "before\nafter\nafter\n");
}

// Reads: whole pieces across refills, a large read straight through, the
// position, a rewind; an injected EIO ends the reading with the bytes
// before it, and the close reports it.
TEST(OsFile, ReadsAsFreadAndAReadFailureIsKept) {
  TempDir dir;
  std::string path = dir.File("in");
  std::string all = Bytes(5 * OS_FILE_BUFFER + 17, 3);
  {
    std::FILE* fp = std::fopen(path.c_str(), "w");
    std::fwrite(all.data(), 1, all.size(), fp);
    std::fclose(fp);
  }
  for (int err : {-1, EINTR, 0, EIO}) {
    FaultGuard guard;
    os_file* f = OsFileOpen(path.c_str(), "r", 1000);
    ASSERT_NE(f, nullptr);
    if (err >= 0) OsFileInjectFault(os_fault::read, 2, err, err != EIO);
    std::string got;
    for (std::size_t n : {std::size_t{1}, std::size_t{999}, std::size_t{5000}, all.size()}) {
      std::string buf(n, '\0');
      got.append(buf.data(), OsFileRead(f, buf.data(), n));
      EXPECT_EQ(OsFileTell(f), static_cast<std::int64_t>(got.size()));
    }
    if (err == EIO) {
      EXPECT_LT(got.size(), all.size());
      EXPECT_TRUE(all.compare(0, got.size(), got) == 0);
      EXPECT_EQ(OsFileError(f), EIO);
      char more[10];
      EXPECT_EQ(OsFileRead(f, more, sizeof more), 0u) << "nothing is read after a failure";
      EXPECT_EQ(OsFileClose(f), EIO);
      continue;
    }
    EXPECT_TRUE(got == all) << "fault " << err;
    EXPECT_EQ(OsFileError(f), 0);
    ASSERT_EQ(OsFileRewind(f), 0);
    std::string again(all.size(), '\0');
    EXPECT_EQ(OsFileRead(f, again.data(), again.size()), all.size());
    EXPECT_TRUE(again == all);
    EXPECT_EQ(OsFileClose(f), 0);
  }
}

// A filter that adds 1 to every byte on the way out and takes it off on
// the way in, and writes a trailer at its finish.
struct Shift {
  int finished = 0;
  int released = 0;
};
int ShiftWrite(void*, os_file* f, const char* data, std::size_t n) {
  std::string out(data, n);
  for (char& c : out)
    c = static_cast<char>(c + 1);
  return OsFileLowerWrite(f, out.data(), out.size());
}
std::ptrdiff_t ShiftRead(void*, os_file* f, char* buf, std::size_t n, int* err) {
  std::ptrdiff_t k = OsFileLowerRead(f, buf, n, err);
  for (std::ptrdiff_t i = 0; i < k; ++i)
    buf[i] = static_cast<char>(buf[i] - 1);
  return k;
}
int ShiftFinish(void* state, os_file* f) {
  ++static_cast<Shift*>(state)->finished;
  return f->writing ? OsFileLowerWrite(f, "\x01", 1) : 0;
}
void ShiftRelease(void* state) { ++static_cast<Shift*>(state)->released; }

TEST(OsFile, AFilterSitsBetweenTheBuffersAndTheFile) {
  for (bool behind : {false, true}) {
    TempDir dir;
    std::string path = dir.File("out");
    Shift state;
    const os_file_filter filter{&state, ShiftWrite, ShiftRead, ShiftFinish, ShiftRelease};
    os_file* f = OsFileOpen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    if (behind) {
      ASSERT_TRUE(OsFileWriteBehind(f));
    }
    OsFileSetFilter(f, filter);
    std::string all = WriteAll(f, 11);
    EXPECT_EQ(OsFileClose(f), 0);
    EXPECT_EQ(state.finished, 1);
    EXPECT_EQ(state.released, 1);
    std::string raw = ReadFile(path);
    ASSERT_EQ(raw.size(), all.size() + 1);
    std::string shifted = all;
    for (char& c : shifted)
      c = static_cast<char>(c + 1);
    EXPECT_TRUE(raw == shifted + "\x01");

    os_file* in = OsFileOpen(path.c_str(), "r");
    ASSERT_NE(in, nullptr);
    OsFileSetFilter(in, filter);
    std::string back(raw.size(), '\0');
    EXPECT_EQ(OsFileRead(in, back.data(), back.size()), raw.size());
    EXPECT_TRUE(back == all + std::string(1, '\0'));
    EXPECT_EQ(OsFileClose(in), 0);
    EXPECT_EQ(state.released, 2);
  }
}

TEST(OsFile, SyncAndDirectorySyncReachFsync) {
  FaultGuard guard;
  TempDir dir;
  std::string path = dir.File("out");
  os_file* f = OsFileOpen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(OsFileWrite(f, "x", 1), 0);
  EXPECT_EQ(OsFileSync(f), 0);
  EXPECT_EQ(OsSyncDirectoryOf(path.c_str()), 0);
  OsFileInjectFault(os_fault::fsync, 1, EIO);
  EXPECT_EQ(OsSyncDirectoryOf(path.c_str()), EIO) << "the directory is synced";
  OsFileInjectFault(os_fault::fsync, 1, EIO);
  EXPECT_EQ(OsFileSync(f), EIO);
  EXPECT_EQ(OsFileClose(f), EIO) << "a failed sync is the file's failure";
  EXPECT_EQ(OsSyncDirectoryOf(dir.File("missing/x").c_str()), ENOENT);
}

// A FIFO whose writer opened it and then sends nothing: the read waits
// until SIGTERM asks for a stop, then fails with EINTR. In a child, as a
// stop request lasts for the process.
TEST(OsFile, AReadOnASilentFifoEndsOnAStop) {
  TempDir dir;
  std::string path = dir.File("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    OsInstallStopHandler();
    os_file* f = OsFileOpen(path.c_str(), "r");
    if (f == nullptr) _exit(10);
    char byte = 'r';
    if (write(ready[1], &byte, 1) != 1) _exit(11);
    char buf[16];
    std::size_t n = OsFileRead(f, buf, sizeof buf);
    // The byte sent comes first, then the wait for more ends in EINTR.
    _exit(n == 1 && buf[0] == 'a' && OsFileError(f) == EINTR ? 0 : 12);
  }
  // The reader's open waits for the first byte or a writer that came and
  // went: one byte lets it in, and the writer stays.
  int w = open(path.c_str(), O_WRONLY);
  ASSERT_GE(w, 0);
  ASSERT_EQ(write(w, "a", 1), 1);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  usleep(100 * 1000); // the child is in its read of the second piece, or soon will be
  kill(child, SIGTERM);
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 1000 && done == 0; ++i) { // a generous 10 s
    done = waitpid(child, &status, WNOHANG);
    if (done == 0) usleep(10 * 1000);
  }
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_NE(done, 0) << "the read went on waiting after the stop";
  close(w);
  close(ready[0]);
  close(ready[1]);
  ASSERT_TRUE(WIFEXITED(status)) << "the stop must not end the process: " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
