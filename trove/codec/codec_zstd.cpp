// The zstd half of the codec (libzstd's streaming interface). Frames carry
// a checksum of their content, so a changed byte is found even where the
// compressed data still parse.
#include <zstd.h>
#include <zstd_errors.h>

#include <cerrno>
#include <string>

#include "codec/codec_impl.h"

namespace {

// The fastest regular level, its search changed for the hex of a message
// file. In the hex of random bytes nothing repeats but the few bytes that
// end one line and start the next: level 1 looks for matches of 7 bytes in
// a table of 2^14 and leaves most of those as literals, whose rare symbols
// cost the Huffman code of every hex digit a part of a bit. Matches of 6
// bytes in a table of 2^15 find almost every line end with the 3 hex digits
// around it (16^3 kinds) seen before: 1.92 times smaller than the file
// against 1.89, at about 0.6 of level 1's speed on one thread, which the
// codec's threads absorb; text loses a little (7.2 times against 8.0). A
// window of 2^18 finds them as well as 2^19, with a third less memory.
constexpr int kLevel = 1;
constexpr struct {
  ZSTD_cParameter param;
  int value;
} kTuning[] = {
    {ZSTD_c_windowLog, 18},
    {ZSTD_c_hashLog, 15},
    {ZSTD_c_minMatch, 6},
};

ZSTD_CCtx* Cctx(codec_encoder* e) { return static_cast<ZSTD_CCtx*>(e->lib); }
ZSTD_DCtx* Dctx(codec_decoder* d) { return static_cast<ZSTD_DCtx*>(d->lib); }

bool EncoderNew(codec_encoder* e) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  if (c == nullptr) return false;
  if (ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, kLevel)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1))) {
    ZSTD_freeCCtx(c);
    return false;
  }
  for (const auto& t : kTuning)
    if (ZSTD_isError(ZSTD_CCtx_setParameter(c, t.param, t.value))) {
      ZSTD_freeCCtx(c);
      return false;
    }
  e->lib = c;
  return true;
}

void EncoderFree(codec_encoder* e) { ZSTD_freeCCtx(Cctx(e)); }

bool Threads(codec_encoder* e, int n) {
  return !ZSTD_isError(ZSTD_CCtx_setParameter(Cctx(e), ZSTD_c_nbWorkers, n));
}

ZSTD_EndDirective Directive(codec_flush how) {
  switch (how) {
  case codec_flush::none:
    return ZSTD_e_continue;
  case codec_flush::flush:
    return ZSTD_e_flush;
  case codec_flush::end_frame:
    return ZSTD_e_end;
  }
  return ZSTD_e_continue;
}

int ErrnoOf(std::size_t ret) {
  return ZSTD_getErrorCode(ret) == ZSTD_error_memory_allocation ? ENOMEM : EIO;
}

// A flush or frame end is done when the library has nothing left to give
// (it returns 0); a plain call when the input is taken.
int Encode(codec_encoder* e, const void* data, std::size_t n, codec_flush how,
           const codec_sink& sink) {
  ZSTD_inBuffer in{data, n, 0};
  const ZSTD_EndDirective mode = Directive(how);
  for (;;) {
    ZSTD_outBuffer out{e->out, sizeof e->out, 0};
    std::size_t left = ZSTD_compressStream2(Cctx(e), &out, &in, mode);
    if (ZSTD_isError(left)) return ErrnoOf(left);
    if (int err = CodecHandOut(e, out.pos, sink)) return err;
    if (mode == ZSTD_e_continue ? in.pos == in.size : left == 0) return 0;
  }
}

bool DecoderNew(codec_decoder* d) {
  d->lib = ZSTD_createDCtx();
  return d->lib != nullptr;
}

void DecoderFree(codec_decoder* d) { ZSTD_freeDCtx(Dctx(d)); }

// The library refuses a frame whose window passes its default limit
// (128 MiB), which bounds the memory a file can ask for.
int Decode(codec_decoder* d, const char** in, std::size_t* in_n, char* out, std::size_t out_size,
           std::size_t* made) {
  ZSTD_inBuffer ib{*in, *in_n, 0};
  ZSTD_outBuffer ob{out, out_size, 0};
  std::size_t ret = ZSTD_decompressStream(Dctx(d), &ob, &ib);
  *in += ib.pos;
  *in_n -= ib.pos;
  *made = ob.pos;
  if (ZSTD_isError(ret)) {
    if (ZSTD_getErrorCode(ret) == ZSTD_error_memory_allocation) return ENOMEM;
    d->text = std::string("the zstd data are damaged (") + ZSTD_getErrorName(ret) + ")";
    return EILSEQ;
  }
  if (ret == 0)
    d->in_frame = false; // a frame ended and all of it is out
  else if (ib.pos != 0)
    d->in_frame = true;
  return 0;
}

} // namespace

const codec_ops kZstdOps = {EncoderNew,  EncoderFree, Encode, DecoderNew,
                            DecoderFree, Decode,      Threads};
