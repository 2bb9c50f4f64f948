// What the two libraries' halves of the codec provide: each fills the
// shared encoder and decoder records through the functions of its row.
#pragma once

#include <cstddef>
#include <string>

#include "codec/codec.h"

// The compressed bytes wait here until the sink takes them.
inline constexpr std::size_t kCodecOutSize = 64 * 1024;

struct codec_encoder {
  codec_kind kind = codec_kind::none;
  void* lib = nullptr;     // the library's stream
  bool unflushed = false;  // data given since the last flush or frame end
  bool frame_open = false; // data given since the last frame end
  std::size_t encoded = 0; // bytes handed to the sink
  char out[kCodecOutSize];
};

struct codec_decoder {
  codec_kind kind = codec_kind::none;
  void* lib = nullptr;
  bool in_frame = false; // input taken since the last frame ended
  std::string text;      // why the data were refused
};

// One library's side. encode turns data into compressed bytes in e->out,
// handing each full buffer (and, with a flush or frame end, the rest) to
// the sink; decode is CodecDecode for that library.
struct codec_ops {
  bool (*encoder_new)(codec_encoder* e);
  void (*encoder_free)(codec_encoder* e);
  int (*encode)(codec_encoder* e, const void* data, std::size_t n, codec_flush how,
                const codec_sink& sink);
  bool (*decoder_new)(codec_decoder* d);
  void (*decoder_free)(codec_decoder* d);
  int (*decode)(codec_decoder* d, const char** in, std::size_t* in_n, char* out,
                std::size_t out_size, std::size_t* made);
  // Has the library compress with n threads of its own (CodecEncoderThreads);
  // null where it has none.
  bool (*threads)(codec_encoder* e, int n);
  // CodecEndsWithFrame; null where only decoding can tell.
  int (*ends_with_frame)(const codec_source& src, std::string* why);
};

extern const codec_ops kZstdOps;
extern const codec_ops kGzipOps;

// Hands the n bytes at the start of e->out to the sink and counts them.
int CodecHandOut(codec_encoder* e, std::size_t n, const codec_sink& sink);

// The texts of EILSEQ for data of kind: cut short, or damaged (detail says
// how).
std::string CodecCutText(codec_kind kind);
std::string CodecDamageText(codec_kind kind, const std::string& detail);
