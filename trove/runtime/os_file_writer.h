// The writer thread of a file written behind (see runtime/os_file.h): a
// ring of a few large chunks that the caller fills and the thread writes in
// order. The ring bounds the memory and makes the caller wait when the file
// cannot keep up. Used by os_file.cpp only.
#pragma once

#include <cstddef>

struct os_file;
struct os_write_behind;

// A ring and its thread for f, whose bytes the thread hands on with
// OsFileEmit. Null when there is no memory or no thread for it.
os_write_behind* WriteBehindStart(os_file* f);
// Copies the n bytes of data into the ring, handing each full chunk to the
// thread. 0, or the errno of the first failure of the thread's writes.
int WriteBehindPut(os_write_behind* wb, const char* data, std::size_t n);
// Waits until the thread has written the full chunks, then writes the one
// being filled. 0, or the first failure.
int WriteBehindDrain(os_write_behind* wb);
// Ends the thread (after a drain) and frees the ring.
void WriteBehindStop(os_write_behind* wb);

// What the file does with bytes handed on: through its filter, or straight
// to the descriptor. 0 or errno. Defined in os_file.cpp.
int OsFileEmit(os_file* f, const char* data, std::size_t n);
// Asks the kernel to start writing f's dirty pages to the disk, without
// waiting: the sync that makes them durable then has little left to do.
// Nothing for a file that is not on a disk. Defined in os_file.cpp.
void OsFileStartWriteback(os_file* f);
