// A compressed message file written as the writer thread writes it (the
// codec flushed after each message) and cut at every offset, read with -k:
// every message whose block, its empty line included, decodes before the
// cut is delivered whole and in order, so the file of a killed unload gives
// back every message it holds; nothing but a last cut one may follow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/codec.h"
#include "files/file_names.h"
#include "msgfile_test_support.h"
#include "runtime/os_file.h"
#include "runtime_test_support.h"

namespace {

using std::string;

int Append(void* ctx, const void* data, std::size_t n) {
  static_cast<string*>(ctx)->append(static_cast<const char*>(data), n);
  return 0;
}

// The bytes of the file's plain text that a decoder gets out of packed.
std::size_t DecodedLength(codec_kind kind, const string& packed) {
  codec_decoder* d = CodecDecoderNew(kind);
  const char* p = packed.data();
  std::size_t n = packed.size(), made = 0, total = 0;
  char buf[4096];
  do {
    if (CodecDecode(d, &p, &n, buf, sizeof buf, &made) != 0) break;
    total += made;
  } while (n != 0 || made != 0);
  CodecDecoderFree(d);
  return total;
}

TEST(CompressedCutKeep, MinusKDeliversEveryMessageDecodedBeforeTheCut) {
  TempDir dir;
  FileContext w;
  const std::vector<string> data = {"first message", string("\0\x01\xff second", 10),
                                    string(3000, 'x'), "last"};
  std::vector<string> pieces = {w.Header(nullptr)};
  for (const string& d : data)
    pieces.push_back(w.Write(ReadDefaults(), d));
  pieces.push_back(w.End());
  for (codec_kind kind : {codec_kind::zstd, codec_kind::gzip}) {
    // Flushed after the header and after each message, then the frame ended.
    string packed;
    codec_encoder* e = CodecEncoderNew(kind);
    std::vector<std::size_t> block_end; // plain offset after each message's empty line
    std::size_t plain = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const bool last = i + 1 == pieces.size();
      ASSERT_EQ(CodecEncode(e, pieces[i].data(), pieces[i].size(),
                            last ? codec_flush::end_frame : codec_flush::flush, {Append, &packed}),
                0);
      plain += pieces[i].size();
      if (i >= 1 && !last) block_end.push_back(plain);
    }
    CodecEncoderFree(e);
    int cuts_with_messages = 0;
    for (std::size_t cut = kCodecMagicSize; cut < packed.size(); ++cut) {
      SCOPED_TRACE(string(CodecName(kind)) + " cut at " + std::to_string(cut));
      const string path = dir.File("in.trv");
      std::FILE* fp = std::fopen(path.c_str(), "wb");
      ASSERT_NE(fp, nullptr);
      std::fwrite(packed.data(), 1, cut, fp);
      std::fclose(fp);
      const std::size_t decoded = DecodedLength(kind, packed.substr(0, cut));
      std::size_t whole = 0;
      while (whole < block_end.size() && block_end[whole] <= decoded)
        ++whole;

      FileContext r;
      r.rc->opts3 |= MARKS_IGNORE;
      r.rc->in_fp = OpenInputStream(path.c_str(), "r");
      ASSERT_NE(r.rc->in_fp, nullptr);
      AllocLineBuffer(r.rc, 1);
      std::vector<string> got;
      int empty = 0, status = RecogniseInputFile(r.rc, &empty);
      for (int guard = 0; guard < 100 && status == 0 && !empty; ++guard) {
        int end = 0;
        status = ReadFileMessage(r.rc, &end);
        if (status != 0 || end) break;
        got.push_back(r.Data());
      }
      ASSERT_GE(got.size(), whole) << "status " << status << ": " << r.rc->msg_text;
      ASSERT_LE(got.size(), whole + 1);
      for (std::size_t i = 0; i < whole; ++i)
        EXPECT_EQ(got[i], data[i]) << "message " << i;
      cuts_with_messages += whole > 0;
    }
    EXPECT_GT(cuts_with_messages, 0) << "no cut fell after a whole message";
  }
}

} // namespace
