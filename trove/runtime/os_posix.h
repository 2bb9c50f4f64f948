// The operating-system layer: every call TROVE makes to the platform goes
// through these functions, so that a port writes their twin and leaves the
// callers alone. Nothing here knows about messages or queues.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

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
// One line of `in` for an answer, as fgets(buf, size, in) reads it. The
// wait for it ends when a stop is asked for (stopped, buf empty).
enum class os_answer { line, end, stopped };
os_answer OsReadAnswer(char* buf, int size, std::FILE* in);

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
// Opens path for writing, truncating, refusing to follow a symlink.
std::FILE* OsOpenNoFollow(const char* path);
// A private temporary file (mkstemp) opened "w+"; its name goes to name_out.
std::FILE* OsTempFile(char* name_out, std::size_t name_size);
// fopen(path, mode), except that opening a FIFO, which waits for its other
// end, gives up when a stop is asked for (null, errno EINTR).
std::FILE* OsOpenStream(const char* path, const char* mode);
bool OsFileExists(const char* path);
int OsRemove(const char* path);                    // 0 or errno
int OsRename(const char* from, const char* to);    // 0 or errno
// A file's identity: two names, links or symlinks of one file share it.
struct os_file_id {
  std::uint64_t dev;
  std::uint64_t ino;
  bool operator==(const os_file_id&) const = default;
};
// The identity of the file path names (symlinks followed), of the file of
// an open stream (not a write-behind one). false when there is none.
bool OsPathFileId(const char* path, os_file_id* id);
bool OsStreamFileId(std::FILE* fp, os_file_id* id);
// True when path names a regular file (symlinks followed).
bool OsIsRegularPath(const char* path);
// Creates a new file beside the file path names (beside the file a symlink
// points to), in its directory, named ".name.XXXXXX" after it, with its
// permissions (a new file's under the umask); the new name goes to name_out. Opened for writing; null
// with errno on failure.
std::FILE* OsCreateBeside(const char* path, char* name_out, std::size_t name_size);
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
// Size in bytes of an open stream's file, or -1.
std::int64_t OsFileSize(std::FILE* fp);
// Sets a stdio buffer of size bytes on fp, before its first read or write.
// The buffer lives until OsCloseStream(fp); a stream closed by fclose leaks
// it. Without memory for it the stream keeps the library's buffer.
void OsSetStreamBuffer(std::FILE* fp, std::size_t size);
// Closes fp and releases a buffer given by OsSetStreamBuffer; 0 or errno.
int OsCloseStream(std::FILE* fp);
// Reads from fp what fgets(buf, size, fp) reads (on to and including the
// next line feed, at most size - 1 bytes; size >= 2), straight from the
// stream's buffer and without its lock: only the calling thread may use fp.
// Returns the number of bytes read, 0 where fgets returns null (the end of
// the stream, or a read error), and sets *text to the number before the
// first NUL among them (all of them when none is). No NUL is added.
std::size_t OsReadLine(char* buf, std::size_t size, std::FILE* fp, std::size_t* text);
// The next line of fp, its line feed included, when the stream's read area
// holds all of it in at most max bytes and it has no NUL; empty otherwise
// (OsReadLine then reads it). Nothing is taken: OsTakeBuffered(fp, n) takes
// the n bytes seen. Lets a reader decode a line where it lies.
std::string_view OsBufferedLine(std::FILE* fp, std::size_t max);
void OsTakeBuffered(std::FILE* fp, std::size_t n);

// fwrite(data, 1, n, fp) on a stream that only the calling thread uses,
// without the stream lock: once a second thread runs (a write-behind
// stream's) that lock is an atomic operation each call.
std::size_t OsWriteUnlocked(const void* data, std::size_t n, std::FILE* fp);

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
