// Write-behind output streams, part of the operating-system layer. The data
// written to such a stream are copied into a few large chunks that a thread
// of the stream's own hands to the file, so the kernel's share of writing a
// message file runs beside the caller's next MQGET instead of after it.
//
// The stream is an ordinary FILE*: fwrite, fprintf, ftell (the bytes written
// so far) and fclose work on it. A failure of the thread's write comes back
// as the failure of a later write to the stream, of OsDrainStream and of
// the close. Nothing written is reported as written before OsDrainStream
// (or the close) has returned 0.
#pragma once

#include <cstdio>

// Wraps fp, a stream just opened for writing and not yet written to: the
// returned stream owns fp and closes it with itself. When the stream cannot
// be set up (no memory, no thread) fp is returned as it was.
std::FILE* OsWriteBehind(std::FILE* fp);

// Whether fp was returned by OsWriteBehind and is still open.
bool OsIsWriteBehind(std::FILE* fp);

// The stream a write-behind fp writes to, or null when fp is not one.
std::FILE* OsWriteBehindTarget(std::FILE* fp);

// Flushes fp's buffer and, for a write-behind stream, waits until the
// thread has handed every byte to the file. 0, or the errno of the first
// failure since the stream was opened.
int OsDrainStream(std::FILE* fp);

// True for a stream on a regular file: the streams worth writing behind
// (a device, pipe or terminal takes each write as it comes).
bool OsIsRegularFile(std::FILE* fp);

// Drains fp as OsDrainStream does and has its file's data reach the disk
// (fsync). 0, or the errno of the first failure.
int OsSyncStream(std::FILE* fp);
