// Compressed containers of message files: zstd (libzstd) and gzip (zlib)
// streams, compressed and decompressed a piece at a time, so memory stays
// bounded whatever the size of the file. A compressed file is a run of one
// or more frames (gzip calls them members) of one kind: an append adds a
// frame, and the reader reads them one after the other as one stream.
//
// Nothing here knows about files: the encoder hands what it makes to a
// sink, the decoder is handed what was read. Failures are errno values,
// the decoder's with a text that says what was wrong with the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class codec_kind : unsigned char { none, zstd, gzip };

// The kind a file name asks for by its ending: ".zst" zstd, ".gz" gzip,
// anything else none.
codec_kind CodecForName(std::string_view name);

// The kind of a stream that starts with these n bytes: the zstd magic
// 28 B5 2F FD, or the gzip magic 1F 8B; none otherwise (also for fewer
// bytes than the magic). kCodecMagicSize bytes are enough to tell.
inline constexpr std::size_t kCodecMagicSize = 4;
codec_kind CodecDetect(const void* head, std::size_t n);

// "zstd", "gzip" or "none".
const char* CodecName(codec_kind kind);

// --- Compressing -------------------------------------------------------------

// Where compressed bytes go: write returns 0, or the errno of its failure.
struct codec_sink {
  int (*write)(void* ctx, const void* data, std::size_t n);
  void* ctx;
};

// What a call of CodecEncode ends with: more data may follow (none), the
// data so far reach the sink complete enough to be decoded (flush), or the
// frame is closed (end_frame; the next data, if any, open a new frame).
enum class codec_flush : unsigned char { none, flush, end_frame };

struct codec_encoder;

// An encoder of kind (not none); null without memory.
codec_encoder* CodecEncoderNew(codec_kind kind);
void CodecEncoderFree(codec_encoder* e);

// Has e compress with n threads of the library's own beside the caller
// (zstd; gzip has none and ignores it), before the data of a frame: before
// the first, or after a frame end. The threads start at the next
// CodecEncode, in the caller's thread, whose signal mask they take; the
// output is the same stream, but the library holds up to a few MiB of data
// between flushes. 0, or EINVAL.
int CodecEncoderThreads(codec_encoder* e, int n);
// Whether encoders of kind can have threads (zstd).
bool CodecThreaded(codec_kind kind);

// Compresses n bytes of data (n may be 0) and hands the result to sink. 0,
// or ENOMEM, EIO when the library fails, or the sink's errno. After a
// failure the encoder is no longer usable.
int CodecEncode(codec_encoder* e, const void* data, std::size_t n, codec_flush how,
                const codec_sink& sink);

// Bytes handed to the sink since the encoder was made.
std::size_t CodecEncodedBytes(const codec_encoder* e);

// --- Decompressing -----------------------------------------------------------

struct codec_decoder;

// A decoder of kind (not none); null without memory.
codec_decoder* CodecDecoderNew(codec_kind kind);
void CodecDecoderFree(codec_decoder* d);

// Decodes from the *in_n bytes at *in into out (out_size bytes, at least
// 1): *in and *in_n are advanced past what was taken, *made is set to the
// bytes written to out. Either some input is taken or some output made
// while both remain. 0, or ENOMEM, or EILSEQ when the data are not a
// stream of this kind (CodecDecoderText says what was found).
int CodecDecode(codec_decoder* d, const char** in, std::size_t* in_n, char* out,
                std::size_t out_size, std::size_t* made);

// The input has ended: 0 when it ended after a whole frame, EILSEQ when it
// ends inside one (a file cut short), with the text set.
int CodecDecodeEnd(codec_decoder* d);

// The text of the last EILSEQ, "" before one.
const char* CodecDecoderText(const codec_decoder* d);

// --- Frame ends, without decoding --------------------------------------------

// A compressed stream of size bytes read where the caller likes: read_at
// gives up to n bytes at offset (fewer only at the end), or -1 with an
// errno in *err.
struct codec_source {
  std::ptrdiff_t (*read_at)(void* ctx, std::int64_t offset, void* buf, std::size_t n, int* err);
  void* ctx;
  std::int64_t size;
};

// Whether a stream of kind ends where a frame ends, so that a frame added
// after it reads as the next one, told from the headers of its frames and
// their blocks alone, their data not decoded: a read of a few bytes for
// every block (zstd's hold up to 128 KiB of data each). 0 when it does;
// EILSEQ, with the text in *why, when it ends inside a frame (cut short)
// or holds what is not a frame of kind; ENOTSUP when the kind's headers do
// not give their data's size (gzip: only decoding finds a member's end);
// or the errno of a read.
int CodecEndsWithFrame(codec_kind kind, const codec_source& src, std::string* why);
