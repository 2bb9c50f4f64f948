// Compressed files, part of the operating-system layer: a compressor
// (trove/codec) set as the write filter of a file of the program's own
// (runtime/os_file.h), or a decoder set as its read filter when the file
// starts with a codec's magic. Written behind, a file is compressed in its
// writer thread.
#pragma once

#include <cstdint>
#include <string>

struct os_file;

// codec/codec.h: none, zstd or gzip. Declared here alone so that the users
// of the layer need not see the codec's header.
enum class codec_kind : unsigned char;

// Compresses what is written to f (opened for writing, nothing written
// yet; in append mode the new data go in a new frame after what the file
// holds). The codec keeps what it is given until a drain (OsFileDrain,
// OsFileSync) flushes it: what was written before a drain can be read back
// from the file. The close ends the frame.
// Kind none does nothing. 0, or ENOMEM (f as it was).
int OsFileCompress(os_file* f, codec_kind kind);

// Reads the first bytes of f (opened for reading, nothing read, a buffer of
// at least 4 bytes): when they are a codec's magic, f reads the decoded
// data from then on, and a damaged or cut compressed file fails a read
// (EILSEQ; OsFileFailure says why). Otherwise the bytes stay in f's buffer
// and f reads as it is. 0, or the errno of a failed read or ENOMEM.
int OsFileDecode(os_file* f);

// The codec of a compressing or decoding file; none for any other.
codec_kind OsFileCodec(const os_file* f);

// Whether the decoding file f (nothing read since OsFileDecode) ends where
// a frame of its codec ends, the only place an append may start: told from
// the frames' headers where the codec has headers for it (zstd: a few
// bytes read for each block), otherwise by decoding the file to its end
// (gzip). 0, also for a file that is not compressed; EILSEQ when it ends
// inside a frame or is damaged (OsFileFailure says why), or the errno of a
// failed read.
int OsFileCheckFrameEnd(os_file* f);

// Why the last read of a decoding file failed, or null.
const char* OsFileFailure(const os_file* f);

// The bytes of f's file written so far. For a compressing file the
// compressed bytes: those not yet through the codec are estimated at the
// ratio seen so far, and once the estimate reaches at_least the file is
// drained and the exact count returned. For any other file, OsFileTell.
std::int64_t OsFileStoredBytes(os_file* f, std::int64_t at_least);

// Drains f and, for a compressing file, ends the frame, so that what is
// written next starts a frame of its own. Returns where that is in the
// file (the offset that OsRewriteTail may later write a new end from), or
// -1 on failure; for a plain file its OsFileTell.
std::int64_t OsFileFrameBoundary(os_file* f);

// data compressed as one whole frame of kind, for a tail rewritten in a
// compressed file. 0 or errno.
int OsCompressFrame(codec_kind kind, const void* data, std::size_t n, std::string* out);
