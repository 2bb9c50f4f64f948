// Compressed files as streams, part of the operating-system layer: a
// stream that compresses what is written to it (trove/codec) into its file,
// and one that reads a file through the decoder when the file starts with
// a codec's magic. Both are ordinary FILE*s that own the stream of the file
// itself; they are unbuffered cookie streams, so the caller decides the
// buffering (a write-behind stream over a compressing one compresses in
// its thread; a reader sets its own buffer).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// codec/codec.h: none, zstd or gzip. Declared here alone so that the users
// of the layer need not see the codec's header.
enum class codec_kind : unsigned char;

// A stream compressing into fp (opened for writing; in append mode the
// new data go in a new frame after what the file holds). Every write to it
// is flushed through the codec: what was written can be read back from the
// file as soon as the write returns. The close ends the frame and closes
// fp. fp itself (kind none) or null with errno (fp closed) on failure.
std::FILE* OsCompressingStream(std::FILE* fp, codec_kind kind);

// fp as it was when its file does not start with a codec's magic, or a
// stream of the decoded data that owns fp. A damaged or cut compressed
// file fails a read (errno EILSEQ; OsStreamFailure says why). Reads the
// first bytes of a pipe or FIFO to tell. Null with errno (fp closed) on
// failure.
std::FILE* OsDecodingStream(std::FILE* fp);

// The codec of a compressing or decoding stream, seen through a
// write-behind stream too; none for any other.
codec_kind OsStreamCodec(std::FILE* fp);

// The stream of the file itself under a compressing, decoding or
// write-behind stream; fp for any other.
std::FILE* OsUnderlyingStream(std::FILE* fp);

// Why the last read of a decoding stream failed, or null.
const char* OsStreamFailure(std::FILE* fp);

// The bytes of the file behind fp, written so far. For a compressing
// stream (under a write-behind one too) the compressed bytes: those not
// yet through the codec are estimated at the ratio seen so far, and once
// the estimate reaches at_least the stream is drained and the exact count
// returned. For any other stream, ftell.
std::int64_t OsStoredBytes(std::FILE* fp, std::int64_t at_least);

// Drains fp and, for a compressing stream, ends the frame, so that what is
// written next starts a frame of its own. Returns where that is in the
// file (the offset that OsRewriteTail may later write a new end from), or
// -1 on failure; for a plain stream its ftell.
std::int64_t OsFrameBoundary(std::FILE* fp);

// data compressed as one whole frame of kind, for a tail rewritten in a
// compressed file. 0 or errno.
int OsCompressFrame(codec_kind kind, const void* data, std::size_t n, std::string* out);
