// The recursive lock, the tracked allocator, the trap report and the trace.
#include "runtime/cs.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/os_file.h"
#include "runtime/out.h"

// Provides a recursive lock over an OS mutex, an allocator that takes the global CSMemLock around
// its heap calls, a trap report and a trace file. The lock and memory calls bracket their work
// with TraceEnter and TraceExit, which write through CSTrace and indent by a depth kept per
// thread. The trace guards its stream and thread table with its own lock, taken through the
// untraced Acquire and Release; through CSLockIt the trace would call itself without end. While
// the trace is off, its calls return at an atomic flag.
CSLock CSMemLock = {nullptr, 0, 0};

namespace {

// A multiple of 16, so the caller's pointer keeps the alignment malloc gave the block. The block's
// total size is stored at its start.
constexpr std::size_t kHeaderSize = 48;
constexpr std::size_t kSpareSize = 4;
constexpr std::size_t kOverhead = kHeaderSize + kSpareSize;
constexpr std::size_t kRetryBelow = 300; // small requests get a second try
constexpr std::uint32_t kFirstWaitMs = 2000;
// Returned by the lock calls when no mutex could be created.
constexpr std::uint32_t kOsFailure = 2195;
constexpr int kTraceThreads = 20;

// --- The recursive lock, without trace (the trace lock uses it too) ---

// Owner and count are read by threads that do not hold the lock, so every
// access is atomic; the mutex orders the holder's writes.
std::uint32_t Owner(CSLock* lock) {
  return std::atomic_ref(lock->owner).load(std::memory_order_relaxed);
}
std::uint32_t Count(CSLock* lock) {
  return std::atomic_ref(lock->count).load(std::memory_order_relaxed);
}
void SetHolder(CSLock* lock, std::uint32_t owner, std::uint32_t count) {
  std::atomic_ref(lock->owner).store(owner, std::memory_order_relaxed);
  std::atomic_ref(lock->count).store(count, std::memory_order_relaxed);
}

// Created on first use; a thread that loses the race drops its own mutex.
os_mutex* LockMutex(CSLock* lock) {
  std::atomic_ref<void*> slot(lock->mutex);
  void* current = slot.load(std::memory_order_acquire);
  if (current != nullptr) return static_cast<os_mutex*>(current);
  os_mutex* fresh = OsMutexCreate();
  if (fresh == nullptr) return nullptr;
  // On failure the exchange loads the winner's mutex into current, which is what the loser
  // returns.
  if (slot.compare_exchange_strong(current, fresh, std::memory_order_acq_rel)) return fresh;
  OsMutexDestroy(fresh);
  return static_cast<os_mutex*>(current);
}

bool Reenter(CSLock* lock) {
  // Relaxed reads are enough: the owner can equal this thread's id only if this thread stored it.
  // Another thread's store makes the test fail, and the caller goes on to the mutex.
  if (Owner(lock) != OsThreadId() || Count(lock) == 0) return false;
  SetHolder(lock, Owner(lock), Count(lock) + 1);
  return true;
}

std::uint32_t WaitFor(CSLock* lock, std::uint32_t timeout_ms) {
  os_mutex* m = LockMutex(lock);
  if (m == nullptr) return kOsFailure;
  std::uint32_t rc = OsMutexLock(m, timeout_ms);
  // The holder is recorded only once the mutex is held; a timeout leaves owner and count as they
  // were.
  if (rc == 0) SetHolder(lock, OsThreadId(), 1);
  return rc;
}

std::uint32_t Acquire(CSLock* lock, std::uint32_t timeout_ms) {
  return Reenter(lock) ? 0 : WaitFor(lock, timeout_ms);
}

// false when the calling thread does not hold the lock.
bool Release(CSLock* lock) {
  std::uint32_t count = Count(lock);
  if (count == 0 || Owner(lock) != OsThreadId()) return false;
  // After two locks by one thread the first release takes the count from 2 to 1 and keeps the
  // mutex.
  if (count > 1) {
    SetHolder(lock, Owner(lock), count - 1);
    return true;
  }
  // Cleared before the unlock, since afterwards the next thread may already have stored its own id
  // here.
  SetHolder(lock, 0, 0);
  OsMutexUnlock(static_cast<os_mutex*>(lock->mutex));
  return true;
}

// --- Trace state ---

struct TraceThread {
  std::uint32_t tid;
  bool in_use;
  std::int32_t depth;
};

struct TraceState {
  std::atomic<bool> on;
  os_file* stream;
  CSLock lock;
  TraceThread threads[kTraceThreads];
};

TraceState trace = {};

// Called under the trace lock. When the table is full the last entry serves
// every further thread.
TraceThread* ThreadEntry(std::uint32_t tid) {
  for (auto& t : trace.threads)
    if (t.in_use && t.tid == tid) return &t;
  // A free entry is claimed only after the whole table was searched. Entries come free only in
  // CSTraceClose, so a finished thread keeps its place until then.
  for (auto& t : trace.threads) {
    if (!t.in_use) {
      t = {tid, true, 0};
      return &t;
    }
  }
  return &trace.threads[kTraceThreads - 1];
}

void AdjustDepth(int delta) {
  if (!trace.on.load(std::memory_order_acquire)) return;
  Acquire(&trace.lock, CS_INFINITE);
  ThreadEntry(OsThreadId())->depth += delta;
  Release(&trace.lock);
}

// The line is written before the depth rises, and TraceExit writes after it falls, so both lines
// of a call have the same indent.
void TraceEnter(const char* name) {
  CSTrace(1, "--> %s\n", name);
  AdjustDepth(1);
}

void TraceExit(const char* name, std::uint32_t rc) {
  AdjustDepth(-1);
  CSTrace(1, "<-- %s RC(0x%8.8X)\n", name, rc);
}

// wait_text null gives the short form written after a wait.
void TraceLock(CSLock* lock, const char* wait_text) {
  int owner = static_cast<int>(Owner(lock));
  int count = static_cast<int>(Count(lock));
  if (wait_text == nullptr)
    CSTrace(1, "     LOCK(%p) OWNER(%d) CNT(%d)\n", static_cast<void*>(lock), owner, count);
  else
    CSTrace(1, "     LOCK(%p) OWNER(%d) CNT(%d) %s\n", static_cast<void*>(lock), owner, count,
            wait_text);
}

// --- Allocator ---

std::atomic<long> fail_after{0};

bool InjectedFailure() {
  // n keeps the value from before the decrement, and a lost exchange reloads it. From 3, two calls
  // pass, the third sees 1 and fails, and the counter rests at 0, which injects nothing.
  long n = fail_after.load();
  while (n > 0 && !fail_after.compare_exchange_weak(n, n - 1)) {
  }
  return n == 1;
}

// A wait past the first mark goes on without limit; false when the lock
// could not be had at all.
bool TakeMemLock() {
  std::uint32_t rc = CSLockIt(&CSMemLock, kFirstWaitMs);
  if (rc == CS_WAIT_TIMEOUT) rc = CSLockIt(&CSMemLock, CS_INFINITE);
  return rc == 0;
}

void* Allocate(std::size_t size) {
  // The limit keeps size + kOverhead from wrapping round to a small block. A request for 100 bytes
  // takes 152.
  if (InjectedFailure() || size > SIZE_MAX - kOverhead) return nullptr;
  std::size_t total = size + kOverhead;
  void* block = std::malloc(total);
  if (block == nullptr && total < kRetryBelow) block = std::malloc(total);
  if (block == nullptr) return nullptr;
  std::memcpy(block, &total, sizeof total);
  return static_cast<char*>(block) + kHeaderSize;
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

} // namespace

std::uint32_t CSLockIt(CSLock* lock, std::uint32_t timeout_ms) {
  TraceEnter("CSLockIt");
  std::uint32_t rc = 0;
  if (!Reenter(lock)) {
    // Read only to choose the word in the trace; the owner may change before WaitFor decides.
    std::uint32_t owner = Owner(lock);
    TraceLock(lock, owner != 0 && owner != OsThreadId() ? "WAIT" : "");
    rc = WaitFor(lock, timeout_ms);
    TraceLock(lock, nullptr);
  }
  TraceExit("CSLockIt", rc);
  return rc;
}

void CSUnlockIt() {
  TraceEnter("CSUnlockIt");
  TraceLock(&CSMemLock, nullptr);
  // Unlocking without holding the lock is a programming error and traps with the count found.
  if (!Release(&CSMemLock)) CS_TRAP(static_cast<std::int32_t>(Count(&CSMemLock)));
  TraceLock(&CSMemLock, nullptr);
  TraceExit("CSUnlockIt", 0);
}

void* CSGetMem(std::size_t size) {
  TraceEnter("CSGetMem");
  bool held = TakeMemLock();
  // Without the lock nothing is allocated and the caller gets null, as when memory runs out.
  void* area = held ? Allocate(size) : nullptr;
  if (held) CSUnlockIt();
  CSTrace(1, "CSGetMem Ptr:%p\n", area);
  TraceExit("CSGetMem", 0);
  return area;
}

void CSFreeMem(void* p) {
  TraceEnter("CSFreeMem");
  CSTrace(1, "CSFreeMem Ptr:%p\n", p);
  bool held = TakeMemLock();
  // Freed even when the lock could not be had, as the heap has its own locking. p must come from
  // CSGetMem or CSResizeMem, because the header before it is stepped over.
  if (p != nullptr) std::free(static_cast<char*>(p) - kHeaderSize);
  if (held) CSUnlockIt();
  TraceExit("CSFreeMem", 0);
}

void* CSResizeMem(void* p, std::size_t size) {
  if (p == nullptr) return CSGetMem(size);
  TraceEnter("CSResizeMem");
  bool held = TakeMemLock();
  // Stays null on failure, and the old area then remains valid and still belongs to the caller.
  void* area = nullptr;
  if (held && !InjectedFailure() && size <= SIZE_MAX - kOverhead) {
    std::size_t total = size + kOverhead;
    if (void* block = std::realloc(static_cast<char*>(p) - kHeaderSize, total)) {
      std::memcpy(block, &total, sizeof total);
      area = static_cast<char*>(block) + kHeaderSize;
    }
  }
  if (held) CSUnlockIt();
  CSTrace(1, "CSResizeMem Ptr:%p\n", area);
  TraceExit("CSResizeMem", 0);
  return area;
}

void CSFailAllocAfter(long n) { fail_after.store(n > 0 ? n : 0); }

void CSTrap(const char* file, const char* stamp, int line, std::int32_t value) {
  char path[4096];
  // A result of sizeof path or more means the path was cut, and no report is written to a wrong
  // name. The break below happens with or without a report.
  if (BufPrintN(path, sizeof path, "%s/cstrap.txt", OsTempDir()) < static_cast<int>(sizeof path)) {
    if (os_file* fp = OsFileCreateNoFollow(path)) {
      FilePrint(fp, "cstrap line %d file %s (%s) value %d\n", line, BaseName(file), stamp, value);
      OsFileClose(fp);
    }
  }
  OsDebugBreak();
}

void CSTrace(int indent, const char* fmt, ...) {
  if (!trace.on.load(std::memory_order_acquire)) return;
  Acquire(&trace.lock, CS_INFINITE);
  // Tested again under the lock, since CSTraceClose may have run after the flag was read.
  if (trace.stream != nullptr) {
    if (indent != 0) {
      std::uint32_t tid = OsThreadId();
      std::int32_t depth = ThreadEntry(tid)->depth;
      // Depth 0 pads one column and depth 2 pads three. The depth goes below zero when the trace
      // is opened between a call's entry and exit, and then nothing is padded.
      FilePrint(trace.stream, "TID(%5d):%*s", static_cast<int>(tid), depth < 0 ? 0 : depth + 1, "");
    }
    va_list ap;
    va_start(ap, fmt);
    FilePrintV(trace.stream, fmt, ap);
    va_end(ap);
    OsFileDrain(trace.stream);
  }
  Release(&trace.lock);
}

int CSTraceOpen(const char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  // Opened before the running trace is closed, so a path that fails leaves that trace going.
  os_file* fp = OsFileOpen(path, "w");
  if (fp == nullptr) return 2208;
  CSTraceClose();
  Acquire(&trace.lock, CS_INFINITE);
  trace.stream = fp;
  // Set after the stream, so a thread that sees the flag finds the stream in place.
  trace.on.store(true, std::memory_order_release);
  Release(&trace.lock);
  return 0;
}

void CSTraceClose() {
  // Turned off first so that new calls return early; those already waiting for the lock find a
  // null stream and write nothing.
  trace.on.store(false, std::memory_order_release);
  Acquire(&trace.lock, CS_INFINITE);
  OsFileClose(trace.stream);
  trace.stream = nullptr;
  // Frees the table and resets the depths for the next trace.
  for (auto& t : trace.threads)
    t = {};
  Release(&trace.lock);
}
