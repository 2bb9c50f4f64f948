// The codec: every byte comes back whatever the pieces it is written and
// read in, a flush makes all data so far readable, frames concatenate, a
// stream cut anywhere is refused as cut (never read as a shorter whole),
// and a changed byte is refused or, where it changes nothing the stream
// means (a gzip header's time), gives the very same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/codec.h"

namespace {

const codec_kind kKinds[] = {codec_kind::zstd, codec_kind::gzip};

// Text that compresses well, followed by random bytes that hardly do.
std::string Payload(std::size_t n, unsigned seed) {
  std::string s;
  s.reserve(n);
  std::mt19937 rng(seed);
  while (s.size() < n / 2)
    s += "A 5 'MQSTR   '  line " + std::to_string(s.size()) + "\n";
  s.resize(n / 2);
  while (s.size() < n)
    s += static_cast<char>(rng());
  return s;
}

int Append(void* ctx, const void* data, std::size_t n) {
  static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), n);
  return 0;
}

// One encoder fed `data` in pieces of `piece` bytes, each piece ending as
// `how` says, the last one ending the frame.
std::string Encode(codec_kind kind, const std::string& data, std::size_t piece,
                   codec_flush how = codec_flush::none) {
  std::string out;
  codec_sink sink{Append, &out};
  codec_encoder* e = CodecEncoderNew(kind);
  EXPECT_NE(e, nullptr);
  for (std::size_t at = 0; at < data.size(); at += piece) {
    std::size_t n = std::min(piece, data.size() - at);
    EXPECT_EQ(CodecEncode(e, data.data() + at, n, how, sink), 0);
  }
  EXPECT_EQ(CodecEncode(e, nullptr, 0, codec_flush::end_frame, sink), 0);
  EXPECT_EQ(CodecEncodedBytes(e), out.size());
  CodecEncoderFree(e);
  return out;
}

struct decoded {
  int status = 0; // of the first failing call, or of CodecDecodeEnd
  std::string data;
  std::string text;
};

// Decodes `in` handed over in pieces of in_piece bytes into a buffer of
// out_size bytes, as a reader of a file does, then ends the input.
decoded Decode(codec_kind kind, const std::string& in, std::size_t in_piece, std::size_t out_size) {
  decoded r;
  codec_decoder* d = CodecDecoderNew(kind);
  EXPECT_NE(d, nullptr);
  std::vector<char> out(out_size);
  for (std::size_t at = 0; at < in.size() && r.status == 0;) {
    const char* p = in.data() + at;
    std::size_t n = std::min(in_piece, in.size() - at);
    const std::size_t offered = n;
    std::size_t made = 0;
    do { // the piece is used up, and what it holds is all out
      r.status = CodecDecode(d, &p, &n, out.data(), out.size(), &made);
      r.data.append(out.data(), made);
    } while (r.status == 0 && (n != 0 || made != 0));
    at += offered - n;
  }
  if (r.status == 0) r.status = CodecDecodeEnd(d);
  r.text = CodecDecoderText(d);
  CodecDecoderFree(d);
  return r;
}

TEST(Codec, RoundTripsAnySizeInAnyPieces) {
  const std::size_t sizes[] = {0, 1, 100, 65535, 65536, 65537, (1 << 20) + 3, 5 << 20};
  struct pieces {
    std::size_t write, read, out;
    codec_flush how;
  };
  const pieces kPieces[] = {
      {SIZE_MAX, SIZE_MAX, 1 << 20, codec_flush::none}, // all at once
      {4096, 1, 4096, codec_flush::none},               // read a byte at a time
      {7, 65536, 1, codec_flush::flush},                // tiny flushed writes, one-byte output
      {100000, 13, 777, codec_flush::end_frame},        // a frame per write
  };
  for (codec_kind kind : kKinds)
    for (std::size_t size : sizes)
      for (const pieces& p : kPieces) {
        // The byte-at-a-time and tiny pieces on the small sizes only.
        if ((p.read < 16 || p.write < 16 || p.out < 16) && size > 70000) continue;
        std::string data = Payload(size, static_cast<unsigned>(size));
        std::string packed = Encode(kind, data, p.write == SIZE_MAX ? size + 1 : p.write, p.how);
        decoded r = Decode(kind, packed, p.read, p.out);
        SCOPED_TRACE(std::string(CodecName(kind)) + " size " + std::to_string(size) + " write " +
                     std::to_string(p.write) + " read " + std::to_string(p.read));
        EXPECT_EQ(r.status, 0) << r.text;
        EXPECT_TRUE(r.data == data);
        EXPECT_EQ(CodecDetect(packed.data(), packed.size()), size == 0 ? codec_kind::none : kind);
      }
}

TEST(Codec, TextShrinksAndAnEmptyFrameEndWritesNothing) {
  std::string text;
  for (int i = 0; text.size() < (1 << 20); ++i)
    text += "X 0123456789ABCDEF 0123456789ABCDEF " + std::to_string(i % 97) + "\n";
  for (codec_kind kind : kKinds) {
    EXPECT_LT(Encode(kind, text, 4096).size(), text.size() / 5) << CodecName(kind);
    EXPECT_EQ(Encode(kind, "", 1), "") << CodecName(kind);
  }
}

// A flushed stream holds everything written so far: what a reader finds
// after a drain is each message whole, then the frame's end is missing.
TEST(Codec, AFlushMakesAllDataSoFarReadable) {
  for (codec_kind kind : kKinds) {
    std::string out;
    codec_sink sink{Append, &out};
    codec_encoder* e = CodecEncoderNew(kind);
    std::string data = Payload(200000, 3);
    ASSERT_EQ(CodecEncode(e, data.data(), data.size(), codec_flush::flush, sink), 0);
    const std::size_t flushed = out.size();
    ASSERT_EQ(CodecEncode(e, nullptr, 0, codec_flush::flush, sink), 0);
    EXPECT_EQ(out.size(), flushed) << "a second flush with nothing new adds bytes";
    decoded r = Decode(kind, out, 4096, 4096);
    EXPECT_EQ(r.status, EILSEQ) << CodecName(kind);
    EXPECT_TRUE(r.data == data) << CodecName(kind);
    CodecEncoderFree(e);
  }
}

// An appended frame, and two files put end to end, read as one stream.
TEST(Codec, FramesAndFilesConcatenate) {
  for (codec_kind kind : kKinds) {
    std::string a = Payload(300000, 1), b = Payload(1000, 2), c = "last\n";
    std::string packed = Encode(kind, a, 65536) + Encode(kind, b, 10) + Encode(kind, c, 100);
    decoded r = Decode(kind, packed, 5000, 3000);
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(r.data == a + b + c) << CodecName(kind);
  }
}

// Cut at every offset, a stream of two frames gives a prefix of its data
// and is refused as cut, except exactly at a frame's end.
TEST(Codec, ACutStreamIsRefusedAtEveryOffset) {
  for (codec_kind kind : kKinds) {
    std::string a = Payload(3000, 4), b = Payload(2000, 5);
    std::string first = Encode(kind, a, 700), packed = first + Encode(kind, b, 700);
    for (std::size_t cut = 0; cut < packed.size(); ++cut) {
      decoded r = Decode(kind, packed.substr(0, cut), 64, 512);
      SCOPED_TRACE(std::string(CodecName(kind)) + " cut at " + std::to_string(cut));
      ASSERT_TRUE((a + b).starts_with(r.data));
      if (cut == 0 || cut == first.size()) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.data.size(), cut == 0 ? 0 : a.size());
      } else {
        ASSERT_EQ(r.status, EILSEQ);
        bool said = r.text.find("cut short") != std::string::npos ||
                    r.text.find("damaged") != std::string::npos;
        EXPECT_TRUE(said) << r.text;
      }
    }
  }
}

std::ptrdiff_t ReadAt(void* ctx, std::int64_t offset, void* buf, std::size_t n, int*) {
  const auto* s = static_cast<const std::string*>(ctx);
  if (offset >= static_cast<std::int64_t>(s->size())) return 0;
  std::size_t k = std::min(n, s->size() - static_cast<std::size_t>(offset));
  std::memcpy(buf, s->data() + offset, k);
  return static_cast<std::ptrdiff_t>(k);
}

struct frame_end {
  int status;
  std::string why;
};

frame_end EndsWithFrame(codec_kind kind, const std::string& stream) {
  frame_end r{0, ""};
  r.status = CodecEndsWithFrame(
      kind, {ReadAt, const_cast<std::string*>(&stream), static_cast<std::int64_t>(stream.size())},
      &r.why);
  return r;
}

// Told from the headers alone, a zstd stream of frames of many blocks, a
// flush's empty block and a skippable frame between them, cut at every
// offset, ends with a frame only where the decoder finds it whole (at a
// frame's end: ACutStreamIsRefusedAtEveryOffset).
TEST(Codec, WhereFramesEndIsToldFromTheirHeadersAlone) {
  const std::string a = Payload(300000, 7), b = Payload(5000, 8);
  std::string skippable("\x50\x2A\x4D\x18\x03\x00\x00\x00xyz", 11);
  const std::string first = Encode(codec_kind::zstd, a, 20000, codec_flush::flush);
  const std::string stream = first + skippable + Encode(codec_kind::zstd, b, 1000);
  const std::size_t ends[] = {0, first.size(), first.size() + skippable.size(), stream.size()};
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    frame_end r = EndsWithFrame(codec_kind::zstd, stream.substr(0, cut));
    SCOPED_TRACE("cut at " + std::to_string(cut));
    if (std::find(std::begin(ends), std::end(ends), cut) != std::end(ends)) {
      ASSERT_EQ(r.status, 0) << r.why;
    } else {
      ASSERT_EQ(r.status, EILSEQ);
      ASSERT_EQ(r.why, "the zstd data end inside a frame: the file is cut short");
    }
  }
  EXPECT_EQ(Decode(codec_kind::zstd, stream, 65536, 65536).data, a + b);

  frame_end r = EndsWithFrame(codec_kind::zstd, first + "* TROVE plain text\n");
  EXPECT_EQ(r.status, EILSEQ);
  EXPECT_EQ(r.why, "the zstd data are damaged (no zstd frame at byte " +
                       std::to_string(first.size()) + ")");
  // A block of the reserved type, in place of the first block's header.
  std::string bad = first;
  bad[6] = static_cast<char>(bad[6] | 0x06);
  r = EndsWithFrame(codec_kind::zstd, bad);
  EXPECT_EQ(r.status, EILSEQ);
  EXPECT_EQ(r.why, "the zstd data are damaged (a block of the reserved type at byte 6)");
  EXPECT_EQ(EndsWithFrame(codec_kind::gzip, Encode(codec_kind::gzip, a, 65536)).status, ENOTSUP);
}

// Each byte changed in turn: refused, or (a field the data do not depend
// on) the same data. Never other data without a word.
TEST(Codec, AChangedByteIsRefusedOrChangesNothing) {
  for (codec_kind kind : kKinds) {
    std::string data = Payload(4000, 6);
    std::string packed = Encode(kind, data, 1000);
    int refused = 0;
    for (std::size_t at = 0; at < packed.size(); ++at) {
      std::string bad = packed;
      bad[at] = static_cast<char>(bad[at] ^ 0x20);
      decoded r = Decode(kind, bad, 256, 1024);
      if (r.status != 0) {
        ++refused;
        EXPECT_FALSE(r.text.empty());
      } else {
        EXPECT_TRUE(r.data == data) << CodecName(kind) << " byte " << at;
      }
    }
    EXPECT_GT(refused, static_cast<int>(packed.size()) - 12) << CodecName(kind);
  }
}

TEST(Codec, OtherBytesAfterAFrameAreRefused) {
  for (codec_kind kind : kKinds) {
    decoded r = Decode(kind, Encode(kind, "abc\n", 4) + "* TROVE plain text\n", 4096, 4096);
    EXPECT_EQ(r.status, EILSEQ) << CodecName(kind);
    EXPECT_EQ(r.data, "abc\n");
  }
}

TEST(Codec, KindsByNameAndByFirstBytes) {
  struct name_case {
    const char* name;
    codec_kind kind;
  };
  const name_case kNames[] = {
      {"backup.trv.zst", codec_kind::zstd}, {"a.gz", codec_kind::gzip},
      {".zst", codec_kind::none},           {"a.zst.trv", codec_kind::none},
      {"a.ZST", codec_kind::none},          {"file%n.gz", codec_kind::gzip},
      {"a.tgz", codec_kind::none},          {"", codec_kind::none},
  };
  for (const name_case& c : kNames)
    EXPECT_EQ(CodecForName(c.name), c.kind) << c.name;
  struct head_case {
    std::string head;
    codec_kind kind;
  };
  const head_case kHeads[] = {
      {"\x28\xB5\x2F\xFD\x04", codec_kind::zstd},
      {"\x28\xB5\x2F", codec_kind::none}, // too short to tell
      {"\x1F\x8B", codec_kind::gzip},
      {"\x1F", codec_kind::none},
      {"* TROVE", codec_kind::none},
      {std::string("\x00\x00\x00\x00", 4), codec_kind::none},
  };
  for (const head_case& c : kHeads)
    EXPECT_EQ(CodecDetect(c.head.data(), c.head.size()), c.kind) << c.head.size();
}

int FailingSink(void*, const void*, std::size_t) { return ENOSPC; }

TEST(Codec, ASinkFailureComesBack) {
  std::string data = Payload(500000, 7);
  for (codec_kind kind : kKinds) {
    codec_encoder* e = CodecEncoderNew(kind);
    EXPECT_EQ(CodecEncode(e, data.data(), data.size(), codec_flush::flush, {FailingSink, nullptr}),
              ENOSPC);
    EXPECT_EQ(CodecEncodedBytes(e), 0u);
    CodecEncoderFree(e);
  }
}

} // namespace
