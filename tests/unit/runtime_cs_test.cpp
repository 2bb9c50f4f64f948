// The recursive lock, the tracked allocator, the trap report and the trace.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runtime/cs.h"
#include "runtime/os_posix.h"
#include "runtime_test_support.h"

namespace {

// A thread holding CSMemLock until told to let go.
struct LockHolder {
  // Set once the lock is held. Start waits for it, so CSMemLock already belongs to the other
  // thread when Start returns.
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  // Stored before the lock is taken, so it is valid as soon as Start returns; the timeout test
  // prints it as the OWNER in the expected trace.
  std::atomic<std::uint32_t> tid{0};
  std::thread thread;

  void Start() {
    thread = std::thread([this] {
      tid = OsThreadId();
      CSLockIt(&CSMemLock, CS_INFINITE);
      holding = true;
      while (!release)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // The unlock runs on the thread that locked, because the lock belongs to a thread and not to
      // this object.
      CSUnlockIt();
    });
    while (!holding)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Must run before the holder is destroyed: destroying a std::thread that is still joinable ends
  // the program.
  void Stop() {
    release = true;
    thread.join();
  }
};

// Formats into a std::string; text beyond 255 characters is cut. The attribute lets the compiler
// check the arguments against the format.
[[gnu::format(printf, 1, 2)]] std::string Line(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Builds the start of a trace line: the thread id padded to five places, then depth + 1 blanks, so
// depth 0 still gives one. It uses the calling thread's id, so call it on the thread that was
// traced.
std::string TracePrefix(int depth) {
  return Line("TID(%5d):", static_cast<int>(OsThreadId())) + std::string(depth + 1, ' ');
}

} // namespace

// Takes the lock twice on this thread and lets a second thread wait for it. The second thread may
// get in only after the second unlock, which the two flags it records prove.
TEST(RuntimeCsLock, RecursiveHoldIsReleasedOnlyByTheLastUnlock) {
  ASSERT_EQ(CSLockIt(&CSMemLock, CS_INFINITE), 0u);
  ASSERT_EQ(CSLockIt(&CSMemLock, CS_INFINITE), 0u);
  EXPECT_EQ(CSMemLock.count, 2u);

  std::atomic<bool> fully_released{false};
  std::atomic<bool> other_saw_release{false};
  std::atomic<bool> other_got_it{false};
  std::thread other([&] {
    EXPECT_EQ(CSLockIt(&CSMemLock, CS_INFINITE), 0u);
    // Sampled while holding the lock. Had the first unlock let this thread in, it would read false
    // here.
    other_saw_release = fully_released.load();
    other_got_it = true;
    CSUnlockIt();
  });
  // Room for the other thread to slip in wrongly after the first release.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Takes the count from 2 to 1, so the other thread has to go on waiting.
  CSUnlockIt();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(other_got_it.load());
  // Must come before the last unlock; set afterwards, the other thread could get the lock first
  // and still read false.
  fully_released = true;
  CSUnlockIt();
  other.join();
  EXPECT_TRUE(other_got_it.load());
  EXPECT_TRUE(other_saw_release.load());
  EXPECT_EQ(CSMemLock.count, 0u);
  EXPECT_EQ(CSMemLock.owner, 0u);
}

// 258 is the 0x00000102 in the expected exit line. A waiting call and a call with timeout 0 must
// give the same result and the same trace.
TEST(RuntimeCsLock, WaitOnAnotherThreadsLockTimesOutWith258AndTraces) {
  TempDir dir;
  LockHolder holder;
  holder.Start();
  // Opened after the holder has its lock and closed before it lets go, so the holder's own lock
  // and unlock lines stay out of the file.
  ASSERT_EQ(CSTraceOpen(dir.File("trace.txt").c_str()), 0);
  EXPECT_EQ(CSLockIt(&CSMemLock, 30), CS_WAIT_TIMEOUT);
  EXPECT_EQ(CSLockIt(&CSMemLock, 0), CS_WAIT_TIMEOUT);
  CSTraceClose();
  holder.Stop();

  const void* lock = &CSMemLock;
  int other = static_cast<int>(holder.tid.load());
  std::string expected = TracePrefix(0) + "--> CSLockIt\n" + TracePrefix(1) +
                         Line("     LOCK(%p) OWNER(%d) CNT(1) WAIT\n", lock, other) +
                         TracePrefix(1) + Line("     LOCK(%p) OWNER(%d) CNT(1)\n", lock, other) +
                         TracePrefix(0) + "<-- CSLockIt RC(0x00000102)\n";
  // Two failed attempts leave the same five lines twice.
  EXPECT_EQ(ReadFile(dir.File("trace.txt")), expected + expected);

  ASSERT_EQ(CSLockIt(&CSMemLock, 0), 0u); // free again once released
  CSUnlockIt();
}

// The total sits 48 bytes before the returned pointer and is the request plus 52: 1052 for 1000
// bytes, 52 for none. The two empty requests must still yield different, non-null pointers.
TEST(RuntimeCsMem, AreasAreDistinctAndCarryTheirTotalInTheHeader) {
  std::vector<void*> areas;
  for (std::size_t size : {0, 0, 1, 1000}) {
    void* p = CSGetMem(size);
    ASSERT_NE(p, nullptr);
    std::size_t total;
    // Copied rather than read through a cast pointer, which avoids alignment and aliasing trouble.
    std::memcpy(&total, static_cast<char*>(p) - 48, sizeof total);
    EXPECT_EQ(total, size + 52);
    std::memset(p, 0xA5, size);
    for (void* q : areas)
      EXPECT_NE(p, q);
    areas.push_back(p);
  }
  for (void* p : areas)
    CSFreeMem(p);
  EXPECT_EQ(CSMemLock.count, 0u);
}

TEST(RuntimeCsMem, FailAllocAfterFailsExactlyTheNthCall) {
  // Adding 52 to this size would wrap round to 41, a tiny block. The call comes before the counter
  // is armed, so it does not use up one of the three.
  EXPECT_EQ(CSGetMem(SIZE_MAX - 10), nullptr); // size + 52 would wrap
  CSFailAllocAfter(3);
  void* first = CSGetMem(8);
  void* second = CSGetMem(8);
  EXPECT_EQ(CSGetMem(8), nullptr);
  void* fourth = CSGetMem(8); // one failure, then disarmed
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_NE(fourth, nullptr);
  // Arming with 1 and then passing 0 disarms again, so the next allocation succeeds.
  CSFailAllocAfter(1);
  CSFailAllocAfter(0);
  void* fifth = CSGetMem(8);
  EXPECT_NE(fifth, nullptr);
  for (void* p : {first, second, fourth, fifth})
    CSFreeMem(p);
}

TEST(RuntimeCsTrace, ServicesWriteTheirEntryExitAndLockLines) {
  TempDir dir;
  std::string path = dir.File("trace.txt");
  CSTrace(1, "before %d\n", 1); // tracing off: nothing
  ASSERT_EQ(CSTraceOpen(path.c_str()), 0);
  void* p = CSGetMem(8);
  CSFreeMem(p);
  // Level 0 text reaches the file as it stands, without the thread prefix.
  CSTrace(0, "plain %s\n", "line");
  CSTraceClose();
  CSTrace(1, "after %d\n", 1);

  const void* lock = &CSMemLock;
  int me = static_cast<int>(OsThreadId());
  // The eight lines of one lock and unlock pair, each showing the lock before and after. The line
  // for a free lock about to be taken ends in a blank, which the comparison needs.
  auto lock_cycle = [&](int depth) {
    return TracePrefix(depth) + "--> CSLockIt\n" + TracePrefix(depth + 1) +
           Line("     LOCK(%p) OWNER(0) CNT(0) \n", lock) + TracePrefix(depth + 1) +
           Line("     LOCK(%p) OWNER(%d) CNT(1)\n", lock, me) + TracePrefix(depth) +
           "<-- CSLockIt RC(0x00000000)\n" + TracePrefix(depth) + "--> CSUnlockIt\n" +
           TracePrefix(depth + 1) + Line("     LOCK(%p) OWNER(%d) CNT(1)\n", lock, me) +
           TracePrefix(depth + 1) + Line("     LOCK(%p) OWNER(0) CNT(0)\n", lock) +
           TracePrefix(depth) + "<-- CSUnlockIt RC(0x00000000)\n";
  };
  // CSGetMem traces its pointer after the lock cycle, CSFreeMem before it.
  std::string expected = TracePrefix(0) + "--> CSGetMem\n" + lock_cycle(1) + TracePrefix(1) +
                         Line("CSGetMem Ptr:%p\n", p) + TracePrefix(0) +
                         "<-- CSGetMem RC(0x00000000)\n" + TracePrefix(0) + "--> CSFreeMem\n" +
                         TracePrefix(1) + Line("CSFreeMem Ptr:%p\n", p) + lock_cycle(1) +
                         TracePrefix(0) + "<-- CSFreeMem RC(0x00000000)\n" + "plain line\n";
  EXPECT_EQ(ReadFile(path), expected);
  // A file that can't be opened gives 2208, while a null path is accepted with 0.
  EXPECT_EQ(CSTraceOpen((dir.path + "/missing/trace.txt").c_str()), 2208);
  EXPECT_EQ(CSTraceOpen(nullptr), 0);
}

TEST(RuntimeCsTrap, ReleaseWithoutHoldingWritesTheReportAndReturns) {
  TempDir dir;
  // Declared after the directory, so TMPDIR is restored before the directory is removed.
  ScopedEnv tmp("TMPDIR", dir.path.c_str());
  CSUnlockIt(); // not held: a broken invariant, reported, and no debugger here
  std::string report = ReadFile(dir.File("cstrap.txt"));
  // The line number and stamp change with cs.cpp, so just the fixed parts around them are
  // compared.
  EXPECT_EQ(report.rfind("cstrap line ", 0), 0u) << report;
  EXPECT_NE(report.find(" file cs.cpp ("), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with(") value 0\n")) << report;

  // The path is cut to its last component. Comparing the whole file also shows that the new report
  // replaces the earlier one.
  CSTrap("/src/trove/engine/transfer.cpp", "Fri Jan 10 15:23:19 2025", 77, -3);
  EXPECT_EQ(ReadFile(dir.File("cstrap.txt")),
            "cstrap line 77 file transfer.cpp (Fri Jan 10 15:23:19 2025) value -3\n");
}

TEST(RuntimeCsTrap, ReportNeverFollowsASymlink) {
  TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path.c_str());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // link is made.
  std::ofstream(dir.File("victim")) << "keep";
  std::filesystem::create_symlink(dir.File("victim"), dir.File("cstrap.txt"));
  CSTrap("x.cpp", "stamp", 1, 1);
  EXPECT_EQ(ReadFile(dir.File("victim")), "keep");
}
