// The zstd half of the codec (libzstd's streaming interface). Frames carry
// a checksum of their content, so a changed byte is found even where the
// compressed data still parse.
#include <zstd.h>
#include <zstd_errors.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "codec/codec_impl.h"

namespace {

// The fastest regular level, its search changed for the hex of a message
// file, and a checksum in every frame. In the hex of random bytes nothing
// repeats but the few bytes that end one line and start the next: level 1
// looks for matches of 7 bytes in a table of 2^14 and leaves most of those
// as literals, whose rare symbols cost the Huffman code of every hex digit
// a part of a bit. Matches of 6 bytes in a table of 2^15 find almost every
// line end with the 3 hex digits around it (16^3 kinds) seen before: 1.92
// times smaller than the file against 1.89, at about 0.6 of level 1's
// speed on one thread, which the codec's threads absorb; text loses a
// little (7.2 times against 8.0). A window of 2^18 finds them as well as
// 2^19.
constexpr struct {
  ZSTD_cParameter param;
  int value;
} kParams[] = {
    {ZSTD_c_compressionLevel, 1}, {ZSTD_c_checksumFlag, 1}, {ZSTD_c_windowLog, 18},
    {ZSTD_c_hashLog, 15},         {ZSTD_c_minMatch, 6},
};

// The threads' jobs stay at the 2 MiB that level 1's window gives them:
// jobs of the smaller window's 1 MiB would end inside a unit of work of a
// few hundred messages and hand out compressed bytes there at moments the
// threads decide, not only at the drain that ends the unit.
constexpr int kJobSize = 2 << 20;

ZSTD_CCtx* Cctx(codec_encoder* e) { return static_cast<ZSTD_CCtx*>(e->lib); }
ZSTD_DCtx* Dctx(codec_decoder* d) { return static_cast<ZSTD_DCtx*>(d->lib); }

bool EncoderNew(codec_encoder* e) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  if (c == nullptr) return false;
  for (const auto& p : kParams)
    if (ZSTD_isError(ZSTD_CCtx_setParameter(c, p.param, p.value))) {
      ZSTD_freeCCtx(c);
      return false;
    }
  e->lib = c;
  return true;
}

void EncoderFree(codec_encoder* e) { ZSTD_freeCCtx(Cctx(e)); }

// A library built without threads refuses both.
bool Threads(codec_encoder* e, int n) {
  return !ZSTD_isError(ZSTD_CCtx_setParameter(Cctx(e), ZSTD_c_nbWorkers, n)) &&
         !ZSTD_isError(ZSTD_CCtx_setParameter(Cctx(e), ZSTD_c_jobSize, kJobSize));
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
    d->text = CodecDamageText(codec_kind::zstd, ZSTD_getErrorName(ret));
    return EILSEQ;
  }
  if (ret == 0)
    d->in_frame = false; // a frame ended and all of it is out
  else if (ib.pos != 0)
    d->in_frame = true;
  return 0;
}

// --- Frame ends from the headers -------------------------------------------------
// The layout of a zstd stream: frames, each a magic, a header whose first
// byte says how long it is, blocks of a 3-byte header each (last flag,
// type, size) and, when the header says so, a 4-byte checksum; skippable
// frames (a magic of 16 kinds and a 4-byte size) may stand between them.

constexpr std::uint32_t kFrameMagic = 0xFD2FB528;
constexpr std::uint32_t kSkippableMagic = 0x184D2A50, kSkippableMask = 0xFFFFFFF0;
constexpr std::uint32_t kBlockMax = 128 * 1024;

std::uint32_t Le(const unsigned char* p, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i)
    v = v << 8 | p[i];
  return v;
}

// What the walk found, as CodecEndsWithFrame says it.
int Cut(std::string* why) {
  *why = CodecCutText(codec_kind::zstd);
  return EILSEQ;
}

int Damaged(std::string* why, const char* what, std::int64_t at) {
  *why = CodecDamageText(codec_kind::zstd, std::string(what) + " at byte " + std::to_string(at));
  return EILSEQ;
}

// The n bytes at pos of src into buf: 0, 1 when the stream ends first,
// -1 with *err on a failed read.
int ReadExactly(const codec_source& src, std::int64_t pos, unsigned char* buf, std::size_t n,
                int* err) {
  if (pos + static_cast<std::int64_t>(n) > src.size) return 1;
  std::ptrdiff_t k = src.read_at(src.ctx, pos, buf, n, err);
  if (k < 0) return -1;
  return static_cast<std::size_t>(k) == n ? 0 : 1;
}

// From the header of the frame at pos (its magic read) to its first block.
int SkipFrameHeader(const codec_source& src, std::int64_t* pos, bool* checksum, std::string* why) {
  unsigned char d;
  int err = 0;
  if (int r = ReadExactly(src, *pos + 4, &d, 1, &err)) return r < 0 ? err : Cut(why);
  if (d & 0x08) return Damaged(why, "a reserved bit set in a frame header", *pos);
  const bool single = (d & 0x20) != 0;
  static constexpr int kDictIdSize[] = {0, 1, 2, 4};
  static constexpr int kContentSize[] = {0, 2, 4, 8};
  const int content = (d >> 6) == 0 ? (single ? 1 : 0) : kContentSize[d >> 6];
  *checksum = (d & 0x04) != 0;
  *pos += 5 + (single ? 0 : 1) + kDictIdSize[d & 3] + content;
  return *pos > src.size ? Cut(why) : 0;
}

// From the first block of a frame past its end (the checksum included).
int SkipBlocks(const codec_source& src, std::int64_t* pos, bool checksum, std::string* why) {
  for (;;) {
    unsigned char h[3];
    int err = 0;
    if (int r = ReadExactly(src, *pos, h, 3, &err)) return r < 0 ? err : Cut(why);
    const std::uint32_t header = Le(h, 3), type = header >> 1 & 3, size = header >> 3;
    if (type == 3) return Damaged(why, "a block of the reserved type", *pos);
    if (size > kBlockMax) return Damaged(why, "a block larger than 128 KiB", *pos);
    *pos += 3 + (type == 1 ? 1 : size); // an RLE block holds its one byte
    if (header & 1) break;
    if (*pos > src.size) return Cut(why);
  }
  if (checksum) *pos += 4;
  return *pos > src.size ? Cut(why) : 0;
}

int EndsWithFrame(const codec_source& src, std::string* why) {
  std::int64_t pos = 0;
  while (pos < src.size) {
    unsigned char m[8];
    int err = 0;
    if (int r = ReadExactly(src, pos, m, 4, &err)) return r < 0 ? err : Cut(why);
    const std::uint32_t magic = Le(m, 4);
    if ((magic & kSkippableMask) == kSkippableMagic) {
      if (int r = ReadExactly(src, pos, m, 8, &err)) return r < 0 ? err : Cut(why);
      pos += 8 + static_cast<std::int64_t>(Le(m + 4, 4));
      if (pos > src.size) return Cut(why);
      continue;
    }
    if (magic != kFrameMagic) return Damaged(why, "no zstd frame", pos);
    bool checksum = false;
    if (int e = SkipFrameHeader(src, &pos, &checksum, why)) return e;
    if (int e = SkipBlocks(src, &pos, checksum, why)) return e;
  }
  return 0;
}

} // namespace

const codec_ops kZstdOps = {EncoderNew,  EncoderFree, Encode,  DecoderNew,
                            DecoderFree, Decode,      Threads, EndsWithFrame};
