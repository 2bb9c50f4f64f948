// The decoders on any bytes: the first byte picks zstd or gzip and the
// size of the pieces the rest is read in; decoding must end in data or a
// refusal with a text, never a crash or a hang. The same bytes compressed
// must come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/codec.h"

namespace {

int Append(void* ctx, const void* data, std::size_t n) {
  static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), n);
  return 0;
}

std::string DecodeAll(codec_kind kind, const char* p, std::size_t n, std::size_t piece,
                      int* status) {
  codec_decoder* d = CodecDecoderNew(kind);
  std::string data;
  std::vector<char> out(piece * 7 + 1);
  *status = 0;
  while (n != 0 && *status == 0) {
    std::size_t left = n < piece ? n : piece;
    const std::size_t offered = left;
    std::size_t made = 0;
    do {
      *status = CodecDecode(d, &p, &left, out.data(), out.size(), &made);
      data.append(out.data(), made);
    } while (*status == 0 && (left != 0 || made != 0));
    n -= offered - left;
  }
  if (*status == 0) *status = CodecDecodeEnd(d);
  if (*status != 0 && CodecDecoderText(d)[0] == '\0') std::abort();
  CodecDecoderFree(d);
  return data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const codec_kind kind = (data[0] & 1) != 0 ? codec_kind::gzip : codec_kind::zstd;
  const std::size_t piece = 1 + (data[0] >> 1);
  const char* rest = reinterpret_cast<const char*>(data + 1);
  int status = 0;
  DecodeAll(kind, rest, size - 1, piece, &status);

  std::string packed;
  codec_encoder* e = CodecEncoderNew(kind);
  if (CodecEncode(e, rest, size - 1, codec_flush::end_frame, {Append, &packed}) != 0) std::abort();
  CodecEncoderFree(e);
  if (DecodeAll(kind, packed.data(), packed.size(), piece, &status) !=
          std::string(rest, size - 1) ||
      status != 0)
    std::abort();
  return 0;
}
