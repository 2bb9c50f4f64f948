// Descriptor-level pieces that the operating-system layer's own files share
// (os_stop.cpp, os_file.cpp, os_file_writer.cpp); nothing else includes it.
#pragma once

// True when fd has something to read (data, its end or an error, which the
// read then reports); false when a stop was asked before or while waiting.
bool OsWaitReadable(int fd);
// As OsWaitReadable, except that a stop request ends the wait only while fd
// has nothing to read: what is there is still read.
bool OsWaitReadableOrStop(int fd);
// Opens the FIFO at path without blocking, then waits for its other end
// unless a stop comes first (-1, errno EINTR). A reader waits for the first
// data or for a writer that came and went; a writer retries until a reader
// is there. The descriptor returned blocks again.
int OsOpenFifo(const char* path, bool reading);
