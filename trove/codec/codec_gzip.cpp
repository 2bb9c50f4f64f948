// The gzip half of the codec (zlib's deflate and inflate with the gzip
// wrapper). Each frame is a gzip member with its own CRC-32 and length;
// after the end of a member the next one starts on the following byte.
#include <zlib.h>

#include <cerrno>
#include <new>
#include <string>

#include "codec/codec_impl.h"

namespace {

constexpr int kLevel = 1;            // zlib's fastest: its default 6 is 4 times slower for 3 % less
constexpr int kGzipWindow = 15 + 16; // 32 KiB window, gzip wrapper
constexpr int kMemLevel = 8;

z_stream* Stream(void* lib) { return static_cast<z_stream*>(lib); }

bool EncoderNew(codec_encoder* e) {
  auto* z = new (std::nothrow) z_stream{};
  if (z == nullptr) return false;
  if (deflateInit2(z, kLevel, Z_DEFLATED, kGzipWindow, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    delete z;
    return false;
  }
  e->lib = z;
  return true;
}

void EncoderFree(codec_encoder* e) {
  deflateEnd(Stream(e->lib));
  delete Stream(e->lib);
}

int FlushOf(codec_flush how) {
  switch (how) {
  case codec_flush::none:
    return Z_NO_FLUSH;
  case codec_flush::flush:
    return Z_SYNC_FLUSH;
  case codec_flush::end_frame:
    return Z_FINISH;
  }
  return Z_NO_FLUSH;
}

// zlib takes at most 4 GiB a call: longer data go in pieces.
int Encode(codec_encoder* e, const void* data, std::size_t n, codec_flush how,
           const codec_sink& sink) {
  z_stream* z = Stream(e->lib);
  const auto* p = static_cast<const Bytef*>(data);
  for (;;) {
    uInt piece = n > 0x40000000u ? 0x40000000u : static_cast<uInt>(n);
    bool last = piece == n;
    int mode = last ? FlushOf(how) : Z_NO_FLUSH;
    z->next_in = const_cast<Bytef*>(p);
    z->avail_in = piece;
    int ret;
    do {
      z->next_out = reinterpret_cast<Bytef*>(e->out);
      z->avail_out = sizeof e->out;
      ret = deflate(z, mode);
      if (ret == Z_STREAM_ERROR) return EIO;
      if (int err = CodecHandOut(e, sizeof e->out - z->avail_out, sink)) return err;
      // Z_BUF_ERROR: no progress was possible, nothing is pending.
    } while (z->avail_out == 0 || (mode == Z_FINISH && ret != Z_STREAM_END));
    p += piece;
    n -= piece;
    if (last) break;
  }
  if (how == codec_flush::end_frame && deflateReset(z) != Z_OK) return EIO;
  return 0;
}

bool DecoderNew(codec_decoder* d) {
  auto* z = new (std::nothrow) z_stream{};
  if (z == nullptr) return false;
  if (inflateInit2(z, kGzipWindow) != Z_OK) {
    delete z;
    return false;
  }
  d->lib = z;
  return true;
}

void DecoderFree(codec_decoder* d) {
  inflateEnd(Stream(d->lib));
  delete Stream(d->lib);
}

int Refuse(codec_decoder* d, const z_stream* z) {
  d->text = CodecDamageText(codec_kind::gzip, z->msg != nullptr ? z->msg : "error");
  return EILSEQ;
}

int Decode(codec_decoder* d, const char** in, std::size_t* in_n, char* out, std::size_t out_size,
           std::size_t* made) {
  z_stream* z = Stream(d->lib);
  // After a member's end, further bytes open the next member.
  if (!d->in_frame && *in_n != 0 && z->total_in != 0 && inflateReset(z) != Z_OK) return EIO;
  z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(*in));
  z->avail_in = *in_n > 0x40000000u ? 0x40000000u : static_cast<uInt>(*in_n);
  const uInt offered = z->avail_in;
  z->next_out = reinterpret_cast<Bytef*>(out);
  z->avail_out = out_size > 0x40000000u ? 0x40000000u : static_cast<uInt>(out_size);
  const uInt room = z->avail_out;
  int ret = inflate(z, Z_NO_FLUSH);
  std::size_t taken = offered - z->avail_in;
  *in += taken;
  *in_n -= taken;
  *made = room - z->avail_out;
  switch (ret) {
  case Z_STREAM_END:
    d->in_frame = false;
    return 0;
  case Z_OK:
  case Z_BUF_ERROR: // no progress possible: more input is needed
    if (taken != 0) d->in_frame = true;
    return 0;
  case Z_MEM_ERROR:
    return ENOMEM;
  default:
    return Refuse(d, z);
  }
}

} // namespace

const codec_ops kGzipOps = {EncoderNew,  EncoderFree, Encode,  DecoderNew,
                            DecoderFree, Decode,      nullptr, nullptr};
