// The files the program reads and writes (every file but the console's
// streams), part of the operating-system layer: a record with its own read
// buffer and write buffer on the file's descriptor, read(2), write(2) and
// fsync(2), and nothing of the C library's stdio.
//
// Reading: lines are found where they lie in the read buffer
// (OsFileBufferedLine), or copied out as fgets would (OsFileReadLine), or
// bytes read as fread would (OsFileRead). A read that could wait (a pipe,
// a FIFO, a terminal) first waits for data or a stop request, whichever
// comes first: a stop ends it as a failure with EINTR.
//
// Writing: OsFileWrite copies into the buffer, which goes to the file when
// full, at OsFileDrain and at the close. A regular file may be written
// behind (OsFileWriteBehind): full buffers go to a thread of the file's own
// that writes them in order, so the kernel's share of the work runs beside
// the caller; the caller waits only when the thread falls behind by several
// buffers. Short writes and EINTR are taken care of. The first failure is
// kept: nothing is written after it (bytes after a gap would make a file
// that reads as whole but is not), and every later write, the drain, the
// sync and the close report it.
//
// A byte filter may sit between the buffers and the descriptor, on either
// side (a compressor for writing, a decompressor for reading):
//   write_all(state, f, data, n)  takes n bytes the buffer hands on and
//                                 writes what they become with
//                                 OsFileLowerWrite(f, ...); 0 or an errno.
//                                 Runs in the writer thread when there is one.
//   read_some(state, f, buf, n)   gives up to n bytes of what the file holds
//                                 once decoded, reading the file itself with
//                                 OsFileLowerRead(f, ...); the count, 0 at
//                                 the end, -1 with an errno in *err.
//   finish(state, f)              writing: the last bytes (a trailer) before
//                                 the close, after the last write_all; 0 or
//                                 an errno. Reading: called at the close.
//   release(state)                frees the state; called once, at the close.
//   drain(state, f)               writing: what write_all has taken reaches
//                                 the file complete enough to be read back;
//                                 called by OsFileDrain once the buffers are
//                                 handed on and a writer thread waits, so a
//                                 filter may hold data between drains. 0 or
//                                 an errno. May be null.
// Without a filter the buffers call the lower functions themselves. The
// position (OsFileTell) counts the bytes on the caller's side of a filter.
//
// Fault injection: OsFileInjectFault (or the environment variable
// TROVE_FAULT, read once) makes the Nth read(2), write(2) or fsync(2) of the
// process through this layer fail or come back short. Off unless asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/os_posix.h"

struct os_file;

struct os_file_filter {
  void* state = nullptr;
  int (*write_all)(void* state, os_file* f, const char* data, std::size_t n) = nullptr;
  std::ptrdiff_t (*read_some)(void* state, os_file* f, char* buf, std::size_t n,
                              int* err) = nullptr;
  int (*finish)(void* state, os_file* f) = nullptr;
  void (*release)(void* state) = nullptr;
  int (*drain)(void* state, os_file* f) = nullptr;
};

struct os_write_behind; // runtime/os_file_writer.h

struct os_file {
  int fd = -1;
  bool reading = false;
  bool writing = false;
  bool owns_fd = true;    // false for standard output and descriptors handed in
  bool console = false;   // the program's standard output (OsFileStdout)
  bool may_block = false; // a pipe, FIFO, socket or terminal: a read may wait
  // Read side: the unread bytes are rbuf[rpos, rend).
  char* rbuf = nullptr;
  std::size_t rsize = 0;
  std::size_t rpos = 0;
  std::size_t rend = 0;
  bool at_end = false;
  std::int64_t read_total = 0; // bytes the read buffer has taken in
  // Write side: wbuf[0, wused) not yet handed on.
  char* wbuf = nullptr;
  std::size_t wsize = 0;
  std::size_t wused = 0;
  std::int64_t position = 0;    // bytes taken from the caller, from where the file started
  std::int64_t written_out = 0; // bytes written to the descriptor (by the writer thread if any)
  os_write_behind* behind = nullptr;
  int error = 0; // errno of the first failure; sticky
  os_file_filter filter;
  os_file* next_open = nullptr; // the files open for writing, drained at exit
};

// The read and the write buffer's size when none is asked for.
inline constexpr std::size_t OS_FILE_BUFFER = 64 * 1024;

// Opens path in mode, a C library access mode ("r", "w", "a", with '+',
// 'b', 't' and a last 'x' as the C grammar allows; the caller checks it).
// A FIFO waits for its other end unless a stop request comes first (null,
// errno EINTR). buffer_size 0 takes OS_FILE_BUFFER. Null with errno on
// failure.
os_file* OsFileOpen(const char* path, const char* mode, std::size_t buffer_size = 0);
// An os_file on the descriptor fd, which it takes over (closes) when owns.
os_file* OsFileFromFd(int fd, const char* mode, std::size_t buffer_size, bool owns);
// Opens path for writing, truncating, refusing to follow a symlink.
os_file* OsFileCreateNoFollow(const char* path);
// A private temporary file (mkstemp) in OsTempDir(), for reading and
// writing; its name goes to name_out.
os_file* OsFileTemp(char* name_out, std::size_t name_size);
// Creates a new file beside the file path names (beside the file a symlink
// points to), in its directory, named ".name.XXXXXX" after it, with its
// permissions (a new file's under the umask); the new name goes to
// name_out. Opened for writing; null with errno on failure.
os_file* OsFileCreateBeside(const char* path, char* name_out, std::size_t name_size);
// The program's standard output as a file to write messages to. It has no
// buffer of its own: each write goes to the console's stream, so it keeps
// its order with the program's other output there. Closing it flushes it.
os_file* OsFileStdout();
bool OsFileIsStdout(const os_file* f);

// Hands the full write buffers of f, a file just opened and not yet
// written to, to a thread of its own. false (f as it was) when f is neither
// a regular file nor filtered (a device, pipe or terminal takes each write
// as it comes; a filter's work is worth a thread whatever the file), or
// when the thread cannot be had. A filter is set before.
bool OsFileWriteBehind(os_file* f);
bool OsFileIsWrittenBehind(const os_file* f);
// Puts filter between f's buffers and its descriptor, before the first
// read or write. f releases it at the close.
void OsFileSetFilter(os_file* f, const os_file_filter& filter);

// Writes the n bytes of data. 0, or the errno of the first failure.
int OsFileWrite(os_file* f, const void* data, std::size_t n);
// Hands on what the buffer holds and, for a file written behind, waits
// until the thread has written every byte. 0, or the first failure.
int OsFileDrain(os_file* f);
// Drains f and has its data reach the disk. A pipe or terminal has nothing
// to sync. 0, or the first failure.
int OsFileSync(os_file* f);
// Drains f and tells where its file ends: the offset that OsFileCutBack
// may later cut it back to. -1 when that is not known or the file can not
// be cut (not a regular file), or on a failure.
std::int64_t OsFileDrainedEnd(os_file* f);
// The bytes that reached f's descriptor so far, when that is known
// without waiting (no writer thread); -1 otherwise. The console's are
// those written: each write goes to it at once.
std::int64_t OsFileWrittenOut(const os_file* f);
// Waits for what is being written to f, then cuts its file back to end (an
// OsFileDrainedEnd of it) and has that reach the disk. Nothing is written
// to f after, not even a filter's trailer: later writes and the close
// report the failure that came first, or ECANCELED. 0 or errno.
int OsFileCutBack(os_file* f, std::int64_t end);
// For a file that can not be cut back (a pipe, a FIFO, a device): when the
// bytes that reached its descriptor are still handed_on (an
// OsFileWrittenOut of it), forgets what its buffer holds after them, which
// then never reaches it; nothing is written to f after, as for
// OsFileCutBack. 0, or EINVAL when some of it went out, or can not be
// told to have stayed (the console, a writer thread, a filter).
int OsFileDropUnwritten(os_file* f, std::int64_t handed_on);
// Drains f (with a filter, after its finish), closes it and frees it. 0,
// or the errno of the first failure since f was opened. Null is 0.
int OsFileClose(os_file* f);

// Reads up to n bytes into buf, as fread does: fewer only at the end of the
// file or on a failure (OsFileError tells).
std::size_t OsFileRead(os_file* f, void* buf, std::size_t n);
// Reads what fgets(buf, size, f) reads (on to and including the next line
// feed, at most size - 1 bytes; size >= 2). Returns the number of bytes
// read, 0 where fgets returns null (the end of the file, or a failure), and
// sets *text to the number before the first NUL among them (all of them
// when none is). No NUL is added.
std::size_t OsFileReadLine(os_file* f, char* buf, std::size_t size, std::size_t* text);
// The next line of f, its line feed included, when the read buffer holds
// all of it in at most max bytes and it has no NUL; empty otherwise
// (OsFileReadLine then reads it). Nothing is taken: OsFileTake(f, n) takes
// the n bytes seen. Lets a reader decode a line where it lies.
std::string_view OsFileBufferedLine(const os_file* f, std::size_t max);
inline void OsFileTake(os_file* f, std::size_t n) { f->rpos += n; }
// Back to the start of the file, the read buffer emptied and the end and
// failure forgotten. 0 or errno (a pipe cannot go back).
int OsFileRewind(os_file* f);

// The errno of the first failure, 0 while there was none.
inline int OsFileError(const os_file* f) { return f->error; }
// Takes a failed read as the end of the file, for a reader asked to keep
// what came before: later reads find the end.
inline void OsFileEndAtFailure(os_file* f) {
  f->error = 0;
  f->at_end = true;
}
// The position: for reading, the bytes taken from the file so far; for
// writing, the bytes written so far (in append mode from the file's end).
std::int64_t OsFileTell(const os_file* f);
// Size in bytes of the file, or -1.
std::int64_t OsFileSize(const os_file* f);
// The identity of the file (see os_file_id). false when there is none.
bool OsFileId(const os_file* f, os_file_id* id);
bool OsFileIsRegular(const os_file* f);

// The bottom of the layer, for a filter: writes all n bytes to the
// descriptor (0 or errno), and reads what one read(2) gives (the count, 0
// at the end, -1 with the errno in *err; a stop request while waiting is
// EINTR).
int OsFileLowerWrite(os_file* f, const char* data, std::size_t n);
std::ptrdiff_t OsFileLowerRead(os_file* f, char* buf, std::size_t n, int* err);

// Makes the nth (1 for the next) call of kind after this one fail with err,
// or, with err 0, come back short (a write or read of fewer bytes than
// asked; an fsync cannot be short). every: that call and each nth after it.
// Counts are process-wide. kind none forgets every fault asked for. The
// environment variable TROVE_FAULT asks for one as "kind:n:what", what an
// errno name (ENOSPC, EIO, EINTR, EAGAIN...) or "short", with a '+' after n
// for every; e.g. TROVE_FAULT=write:3:ENOSPC.
enum class os_fault { none, read, write, fsync };
void OsFileInjectFault(os_fault kind, int nth, int err, bool every = false);

// Has the directory entry of path reach the disk, once a file was created
// or renamed there (a symlink at path followed). 0 or errno.
int OsSyncDirectoryOf(const char* path);
