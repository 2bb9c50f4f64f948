// Runtime services: the process-wide recursive lock, the tracked allocator,
// the trap report and the indented trace. They call nothing else of TROVE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A recursive lock. The mutex is created on first use under a one-time guard.
struct CSLock {
  void* mutex;         // os mutex, null until first use
  std::uint32_t owner; // thread id of the holder; 0 when free
  std::uint32_t count; // recursion depth
};

// Guards the allocator and the binding of the MQ library.
extern CSLock CSMemLock;

inline constexpr std::uint32_t CS_WAIT_TIMEOUT = 258;
inline constexpr std::uint32_t CS_INFINITE = 0xFFFFFFFF;

// 0 when held, CS_WAIT_TIMEOUT when timeout_ms ran out, else the wait's error.
std::uint32_t CSLockIt(CSLock* lock, std::uint32_t timeout_ms);
// Releases one level of CSMemLock; a release by a non-owner is a trap.
void CSUnlockIt();

// size bytes (a distinct area even for 0), or null when memory is exhausted
// or size is beyond what can be tracked. Areas go back only through
// CSFreeMem, never through free.
void* CSGetMem(std::size_t size);
// The area p (of CSGetMem, or null) made size bytes long, its contents
// kept up to the shorter length; large areas usually grow without a copy.
// Null when that fails, and p is then still valid and unchanged.
void* CSResizeMem(void* p, std::size_t size);
// Takes an area of CSGetMem, or null (nothing to do).
void CSFreeMem(void* p);

// Writes the trap report ($TMPDIR/cstrap.txt, never through a symlink) and
// stops in the debugger when one is attached.
void CSTrap(const char* file, const char* stamp, int line, std::int32_t value);
#define CS_TRAP(value) CSTrap(__FILE__, __TIMESTAMP__, __LINE__, (value))

// One trace line when tracing is on (TROVE_TRACE names the trace file);
// indent adds the thread prefix and nesting.
[[gnu::format(printf, 2, 3)]] void CSTrace(int indent, const char* fmt, ...);

// Switches tracing on to the named file (replacing it); called once at
// start-up with $TROVE_TRACE. A null or empty path leaves tracing off.
// 0, or 2208 when the file cannot be opened.
int CSTraceOpen(const char* path);
// Switches tracing off and closes the trace file.
void CSTraceClose();

// Test hook: the Nth following CSGetMem fails (0 disarms).
void CSFailAllocAfter(long n);
