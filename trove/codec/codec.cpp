// Names, detection and the dispatch to the library of each kind.
#include "codec/codec.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "codec/codec_impl.h"

namespace {

// One supported kind: how it is recognised by name and by first bytes, and the library functions
// that serve it. codec_kind::none has no row, so lookups for it give null.
struct kind_row {
  codec_kind kind;
  const char* name;
  std::string_view ending;
  unsigned char magic[kCodecMagicSize];
  std::size_t magic_size;
  const codec_ops* ops;
};

constexpr kind_row kKinds[] = {
    {codec_kind::zstd, "zstd", ".zst", {0x28, 0xB5, 0x2F, 0xFD}, 4, &kZstdOps},
    {codec_kind::gzip, "gzip", ".gz", {0x1F, 0x8B}, 2, &kGzipOps},
};

const kind_row* RowOf(codec_kind kind) {
  for (const kind_row& row : kKinds)
    if (row.kind == kind) return &row;
  return nullptr;
}

} // namespace

codec_kind CodecForName(std::string_view name) {
  // The name must be longer than the ending: "a.gz" is gzip, a bare ".gz" is none.
  for (const kind_row& row : kKinds)
    if (name.size() > row.ending.size() && name.ends_with(row.ending)) return row.kind;
  return codec_kind::none;
}

codec_kind CodecDetect(const void* head, std::size_t n) {
  for (const kind_row& row : kKinds)
    if (n >= row.magic_size && std::memcmp(head, row.magic, row.magic_size) == 0) return row.kind;
  return codec_kind::none;
}

const char* CodecName(codec_kind kind) {
  const kind_row* row = RowOf(kind);
  return row != nullptr ? row->name : "none";
}

// Passes n bytes of e->out to the sink. They are counted only once the sink has accepted them, so
// a failed write leaves encoded unchanged.
int CodecHandOut(codec_encoder* e, std::size_t n, const codec_sink& sink) {
  if (n == 0) return 0;
  int err = sink.write(sink.ctx, e->out, n);
  if (err == 0) e->encoded += n;
  return err;
}

bool CodecThreaded(codec_kind kind) {
  const kind_row* row = RowOf(kind);
  return row != nullptr && row->ops->threads != nullptr;
}

int CodecEncoderThreads(codec_encoder* e, int n) {
  const codec_ops* ops = RowOf(e->kind)->ops;
  // A kind without a threads function reports success and carries on unthreaded.
  return ops->threads == nullptr || ops->threads(e, n) ? 0 : EINVAL;
}

codec_encoder* CodecEncoderNew(codec_kind kind) {
  const kind_row* row = RowOf(kind);
  if (row == nullptr) return nullptr;
  auto* e = new (std::nothrow) codec_encoder;
  if (e == nullptr) return nullptr;
  e->kind = kind;
  if (!row->ops->encoder_new(e)) {
    // Plain delete, not CodecEncoderFree: that would run encoder_free on library state that was
    // never set up.
    delete e;
    return nullptr;
  }
  return e;
}

void CodecEncoderFree(codec_encoder* e) {
  if (e == nullptr) return;
  // The library state hangs off e, so it has to go before e does.
  RowOf(e->kind)->ops->encoder_free(e);
  delete e;
}

int CodecEncode(codec_encoder* e, const void* data, std::size_t n, codec_flush how,
                const codec_sink& sink) {
  // Set before the early return below is judged. After 10 bytes with none, both flags are true; a
  // flush clears unflushed only, so a second empty flush returns at once, while an empty end_frame
  // still reaches the library to close the frame.
  if (n != 0) e->unflushed = e->frame_open = true;
  // Nothing new: a flush or frame end would only add empty blocks.
  if (n == 0 && (how == codec_flush::none || (how == codec_flush::flush && !e->unflushed) ||
                 (how == codec_flush::end_frame && !e->frame_open)))
    return 0;
  int err = RowOf(e->kind)->ops->encode(e, data, n, how, sink);
  // Ending a frame also delivers everything pending, so it clears both flags; on failure they stay
  // set.
  if (err == 0 && how != codec_flush::none) e->unflushed = false;
  if (err == 0 && how == codec_flush::end_frame) e->frame_open = false;
  return err;
}

std::size_t CodecEncodedBytes(const codec_encoder* e) { return e->encoded; }

codec_decoder* CodecDecoderNew(codec_kind kind) {
  const kind_row* row = RowOf(kind);
  if (row == nullptr) return nullptr;
  auto* d = new (std::nothrow) codec_decoder;
  if (d == nullptr) return nullptr;
  d->kind = kind;
  if (!row->ops->decoder_new(d)) {
    delete d;
    return nullptr;
  }
  return d;
}

void CodecDecoderFree(codec_decoder* d) {
  if (d == nullptr) return;
  RowOf(d->kind)->ops->decoder_free(d);
  delete d;
}

int CodecDecode(codec_decoder* d, const char** in, std::size_t* in_n, char* out,
                std::size_t out_size, std::size_t* made) {
  *made = 0;
  return RowOf(d->kind)->ops->decode(d, in, in_n, out, out_size, made);
}

std::string CodecCutText(codec_kind kind) {
  return std::string("the ") + CodecName(kind) + " data end inside a frame: the file is cut short";
}

std::string CodecDamageText(codec_kind kind, const std::string& detail) {
  return std::string("the ") + CodecName(kind) + " data are damaged (" + detail + ")";
}

int CodecDecodeEnd(codec_decoder* d) {
  // in_frame is kept by the kind's decode function; gzip sets it when input is taken and clears it
  // at a member's end.
  if (!d->in_frame) return 0;
  d->text = CodecCutText(d->kind);
  return EILSEQ;
}

int CodecEndsWithFrame(codec_kind kind, const codec_source& src, std::string* why) {
  const kind_row* row = RowOf(kind);
  // Covers none, which has no row, and gzip, whose table leaves this entry null; *why is not
  // touched.
  if (row == nullptr || row->ops->ends_with_frame == nullptr) return ENOTSUP;
  return row->ops->ends_with_frame(src, why);
}

// Points into the decoder's own string, so it must not be used after the text changes or d is
// freed.
const char* CodecDecoderText(const codec_decoder* d) { return d->text.c_str(); }
