// The operating-system layer: every call TROVE makes to the platform goes
// through these functions, so that a port writes their twin and leaves the
// callers alone. Nothing here knows about messages or queues.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// --- Console -------------------------------------------------------------
bool OsStdinIsTerminal();
bool OsStdoutIsTerminal();
bool OsStderrIsTerminal();
// Rows of the terminal on standard output; 24 when unknown.
int OsTerminalRows();
// Switches echo and line mode off on standard input (for a password prompt)
// and back on. Returns false when standard input is not a terminal. While
// they are off, any signal that ends or stops the process (a stop request,
// a hang-up, Ctrl-Backslash, ...) gives the terminal its modes back first.
bool OsTerminalRawMode(bool on);
// One byte read straight from standard input (no stdio buffering), -1 at
// end of input or on error, OS_READ_STOPPED when a stop was asked for.
inline constexpr int OS_READ_STOPPED = -2;
int OsReadStdinByte();
// One line of `in` for an answer, as fgets(buf, size, in) reads it, but
// from its descriptor a byte at a time, nothing taken beyond the line (a
// stream in memory through fgets). The wait for it ends when a stop is
// asked for (stopped, buf empty).
enum class os_answer { line, end, stopped };
os_answer OsReadAnswer(char* buf, int size, std::FILE* in);
// fwrite(data, 1, n, fp) on a console stream that only the calling thread
// uses, without the stream lock: once a second thread runs (a writer
// thread's) that lock is an atomic operation each call.
std::size_t OsWriteUnlocked(const void* data, std::size_t n, std::FILE* fp);

// --- Time ----------------------------------------------------------------
// Monotonic milliseconds.
std::uint64_t OsTickMs();
// Wall clock: seconds since 1970 and the milliseconds within that second.
void OsWallClock(std::int64_t* secs, int* millis);
void OsSleepMs(std::uint32_t ms);

// --- Threads and synchronisation ------------------------------------------
std::uint32_t OsThreadId();
struct os_mutex;
os_mutex* OsMutexCreate();
// 0 when locked, 258 on timeout (timeout_ms 0xFFFFFFFF waits for ever).
std::uint32_t OsMutexLock(os_mutex* m, std::uint32_t timeout_ms);
void OsMutexUnlock(os_mutex* m);
void OsMutexDestroy(os_mutex* m);

// An auto-reset event: Set wakes one waiter, or the next one to wait.
struct os_event;
os_event* OsEventCreate();
void OsEventSet(os_event* e);
// true when signalled, false on timeout.
bool OsEventWait(os_event* e, std::uint32_t timeout_ms);
void OsEventDestroy(os_event* e);

// --- Files and directories -------------------------------------------------
// $TMPDIR or /tmp, without a trailing '/'.
const char* OsTempDir();
bool OsFileExists(const char* path);
int OsRemove(const char* path);                 // 0 or errno
int OsRename(const char* from, const char* to); // 0 or errno
// A file's identity: two names, links or symlinks of one file share it.
struct os_file_id {
  std::uint64_t dev;
  std::uint64_t ino;
  bool operator==(const os_file_id&) const = default;
};
// The identity of the file path names (symlinks followed). false when
// there is none. (The identity of an open file: OsFileId.)
bool OsPathFileId(const char* path, os_file_id* id);
// True when path names a regular file (symlinks followed).
bool OsIsRegularPath(const char* path);
// True when path names a FIFO or a device (symlinks followed): what an
// open may wait on or act on.
bool OsIsSpecialPath(const char* path);
// Renames from over the file path names, following a symlink at path to
// the file it points to. 0 or errno.
int OsReplaceFile(const char* from, const char* path);
// Writes the n bytes of data at offset of the file at path, cuts the file
// after them and has it reach the disk. 0 or errno.
int OsRewriteTail(const char* path, std::int64_t offset, const void* data, std::size_t n);
// Calls fn for each regular file (directories skipped) of dir; stops when
// fn returns nonzero and returns that value; -1 (errno telling why) when
// dir cannot be read.
int OsListDir(const char* dir, int (*fn)(void* ctx, const char* name), void* ctx);

// --- Dynamic libraries -----------------------------------------------------
// Loads path with dlopen(RTLD_NOW). On failure returns null, sets *status to
// errno seen after the failed load (1 when none) and *error_text to dlerror().
void* OsLoadLibrary(const char* path, int* status, const char** error_text);
void* OsLibrarySymbol(void* module, const char* name);
void OsFreeLibrary(void* module);

// --- Child processes -------------------------------------------------------
// A child whose standard output and error both go to one pipe.
struct os_child;
// Starts argv[0] (a path) with posix_spawn, never through a shell; its
// standard input is the null device.
// Returns null and sets *status (errno) on failure.
os_child* OsSpawnPiped(const char* const* argv, int* status);
// One byte from the child's pipe, -1 at its end, or OS_READ_STOPPED when a
// stop is asked for while the pipe has nothing.
int OsChildReadByte(os_child* c);
// Closes the pipe, waits for the child (after a stop request ending it
// first with SIGTERM), returns its exit status.
int OsChildClose(os_child* c);

// --- Stop requests ---------------------------------------------------------
// SIGINT and SIGTERM ask the run to stop after the current message; a second
// one ends the process at once by the signal's default action. A signal
// ignored when the program started stays ignored.
void OsInstallStopHandler();
// True once a stop was asked for. Safe to call from any thread.
bool OsStopRequested();
// The signal of the first stop request (SIGINT or SIGTERM), 0 while none
// came; OsSignalName gives its name.
int OsStopSignal();
const char* OsSignalName(int sig);
// Sleeps ms milliseconds, or less when a stop is asked for before or while
// it sleeps: then returns false.
bool OsSleepUnlessStopped(std::uint32_t ms);

// --- Environment -----------------------------------------------------------
const char* OsGetEnv(const char* name); // null when unset

// --- Debugging ---------------------------------------------------------------
// Raises SIGTRAP when a debugger is attached; otherwise returns at once.
void OsDebugBreak();
