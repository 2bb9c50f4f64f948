// Compressed message files through the file layer: read by their first
// bytes whatever their name, refused when cut at any offset (and only
// whole messages delivered before), a drain puts every byte written so far
// on the disk readable, an append goes on in the file's own kind, the size
// counted is the compressed one, and a failing disk comes back as a
// failure.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "files/file_names.h"
#include "msgfile_test_support.h"
#include "runtime/os_compress.h"
#include "runtime/os_file.h"
#include "runtime_test_support.h"

namespace {

using std::string;

const codec_kind kKinds[] = {codec_kind::zstd, codec_kind::gzip};

int Append(void* ctx, const void* data, std::size_t n) {
  static_cast<string*>(ctx)->append(static_cast<const char*>(data), n);
  return 0;
}

string Compress(codec_kind kind, const string& text) {
  string out;
  codec_encoder* e = CodecEncoderNew(kind);
  EXPECT_EQ(CodecEncode(e, text.data(), text.size(), codec_flush::end_frame, {Append, &out}), 0);
  CodecEncoderFree(e);
  return out;
}

// What the decoder makes of a whole file, and whether it ended cleanly.
string Decompress(codec_kind kind, const string& packed, int* end_status) {
  string out;
  codec_decoder* d = CodecDecoderNew(kind);
  const char* p = packed.data();
  std::size_t n = packed.size(), made = 0;
  char buf[4096];
  do {
    EXPECT_EQ(CodecDecode(d, &p, &n, buf, sizeof buf, &made), 0) << CodecDecoderText(d);
    out.append(buf, made);
  } while (n != 0 || made != 0);
  *end_status = CodecDecodeEnd(d);
  CodecDecoderFree(d);
  return out;
}

void WriteFile(const string& path, const string& bytes) {
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), fp);
  std::fclose(fp);
}

// A message file of three messages, as the writer makes it.
string ThreeMessageFile(std::vector<string>* data) {
  FileContext w;
  string file = w.Header(nullptr);
  *data = {"first message", string("\0\x01\xff second", 10), ""};
  for (const string& d : *data)
    file += w.Write(ReadDefaults(), d);
  return file + w.End();
}

struct reading {
  std::vector<string> messages;
  int status = 0;
  string text;
};

reading ReadThrough(const string& path) {
  FileContext r;
  reading out;
  r.rc->in_fp = OpenInputStream(path.c_str(), "r");
  EXPECT_NE(r.rc->in_fp, nullptr);
  AllocLineBuffer(r.rc, 1);
  int empty = 0;
  out.status = RecogniseInputFile(r.rc, &empty);
  for (int guard = 0; guard < 100 && out.status == 0 && !empty; ++guard) {
    int end = 0;
    out.status = ReadFileMessage(r.rc, &end);
    if (out.status != 0 || end) break;
    out.messages.push_back(r.Data());
  }
  out.text = r.rc->msg_text;
  CloseInputFile(r.rc);
  return out;
}

TEST(CompressedFile, ReadByItsFirstBytesWhateverItsName) {
  TempDir dir;
  std::vector<string> data;
  const string file = ThreeMessageFile(&data);
  for (codec_kind kind : kKinds) {
    // Two files joined: the second one's frame follows the first's.
    WriteFile(dir.File("in.trv"), Compress(kind, file) + Compress(kind, file));
    reading got = ReadThrough(dir.File("in.trv"));
    EXPECT_EQ(got.status, 0) << got.text;
    std::vector<string> twice = data;
    twice.insert(twice.end(), data.begin(), data.end());
    EXPECT_EQ(got.messages, twice) << CodecName(kind);
  }
  WriteFile(dir.File("in.zst"), file); // a plain file keeps its plain reading
  reading got = ReadThrough(dir.File("in.zst"));
  EXPECT_EQ(got.status, 0) << got.text;
  EXPECT_EQ(got.messages, data);
}

// The file without its integrity marks, as an old writer made it: only
// the codec can then tell that it was cut.
string WithoutMarks(const string& file) {
  string out;
  for (std::size_t at = 0; at < file.size();) {
    std::size_t end = file.find('\n', at) + 1;
    string line = file.substr(at, end - at);
    if (!line.starts_with("* Check") && !line.starts_with("* End")) out += line;
    at = end;
  }
  return out;
}

// Cut anywhere past its magic, a compressed file is refused as cut, and
// what was delivered before is whole messages of the file in order.
TEST(CompressedFile, CutAtEveryOffsetIsRefused) {
  TempDir dir;
  std::vector<string> data;
  const string marked = ThreeMessageFile(&data);
  for (codec_kind kind : kKinds)
    for (const string& file : {marked, WithoutMarks(marked)}) {
      const string packed = Compress(kind, file);
      for (std::size_t cut = kCodecMagicSize; cut < packed.size(); ++cut) {
        WriteFile(dir.File("in.trv"), packed.substr(0, cut));
        reading got = ReadThrough(dir.File("in.trv"));
        SCOPED_TRACE(string(CodecName(kind)) + " cut at " + std::to_string(cut));
        ASSERT_EQ(got.status, MQRC_FILE_SYSTEM_ERROR);
        EXPECT_NE(got.text.find("cut short"), string::npos) << got.text;
        ASSERT_LT(got.messages.size(), data.size());
        for (std::size_t i = 0; i < got.messages.size(); ++i)
          EXPECT_EQ(got.messages[i], data[i]);
      }
    }
}

os_file* OpenWriter(const string& path, const char* mode = "w") {
  os_file* fp = OpenOutputStream(path.c_str(), mode);
  EXPECT_NE(fp, nullptr) << path;
  return fp;
}

void Put(os_file* fp, const string& text) {
  ASSERT_EQ(OsFileWrite(fp, text.data(), text.size()), 0);
}

// What is drained is on the disk and decodes whole, though the frame is
// still open: a crash after a drain loses nothing that was drained.
TEST(CompressedFile, ADrainPutsEveryByteSoFarOnTheDisk) {
  TempDir dir;
  const string first(300000, 'a'), second = "the rest\n";
  for (const char* name : {"out.trv.zst", "out.trv.gz"}) {
    const string path = dir.File(name);
    const codec_kind kind = CodecForName(name);
    os_file* fp = OpenWriter(path);
    ASSERT_TRUE(OsFileIsWrittenBehind(fp)) << "the thread compresses";
    EXPECT_EQ(OsFileCodec(fp), kind);
    Put(fp, first);
    ASSERT_EQ(OsFileDrain(fp), 0);
    int end = 0;
    EXPECT_TRUE(Decompress(kind, ReadFile(path), &end) == first) << name;
    EXPECT_EQ(end, EILSEQ) << "the frame is not ended before the close";
    const std::int64_t stored = OsFileStoredBytes(fp, INT64_MAX);
    EXPECT_EQ(stored, static_cast<std::int64_t>(ReadFile(path).size()));
    EXPECT_LT(stored, 2000) << "the bytes counted are the compressed ones";
    Put(fp, second);
    ASSERT_EQ(OsFileClose(fp), 0);
    EXPECT_TRUE(Decompress(kind, ReadFile(path), &end) == first + second) << name;
    EXPECT_EQ(end, 0);
  }
}

// Many MiB between drains, more than the codec's threads hold at once: at
// every drain the file decodes to exactly what was written before it, and
// the size counted before any drain never stays below a limit the file
// has passed (counted at what the codec has given out so far, a codec that
// holds whole pieces back would count nothing and never end a file).
TEST(CompressedFile, EveryDrainOfLargeDataDecodesToAllWrittenSoFar) {
  TempDir dir;
  string line;
  std::uint32_t x = 7;
  for (const char* name : {"big.trv.zst", "big.trv.gz"}) {
    const string path = dir.File(name);
    const codec_kind kind = CodecForName(name);
    os_file* fp = OpenWriter(path);
    string written;
    for (int round = 0; round < 3; ++round) {
      while (written.size() < (round + 1) * (6u << 20)) {
        x = x * 1103515245u + 12345u; // hex of pseudo-random numbers, as a file holds
        line =
            "X " + std::to_string(x % 100000) + " 0123456789ABCDEF" + std::to_string(x >> 7) + "\n";
        written += line;
        Put(fp, line);
      }
      if (round == 0) {
        const std::int64_t counted = OsFileStoredBytes(fp, 1 << 20);
        EXPECT_GE(counted, 1 << 20) << name << ": a limit passed is seen";
        EXPECT_EQ(counted, static_cast<std::int64_t>(ReadFile(path).size())) << name;
      }
      ASSERT_EQ(OsFileDrain(fp), 0);
      int end = 0;
      EXPECT_TRUE(Decompress(kind, ReadFile(path), &end) == written) << name << " round " << round;
    }
    ASSERT_EQ(OsFileClose(fp), 0);
    int end = 0;
    EXPECT_TRUE(Decompress(kind, ReadFile(path), &end) == written) << name;
    EXPECT_EQ(end, 0);
  }
}

int Threads() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// A drain waits for what the codec's own threads hold: they start only
// once much data go between two drains (a frame is ended there, before
// them), never for a file drained every few KiB. After every drain the
// file decodes to all written before it, and at the close to all of it.
TEST(CompressedFile, TheCodecsThreadsRunOnlyWhereMuchDataGoBetweenDrains) {
  TempDir dir;
  const int base = Threads();
  const string small(3000, 's'), big(4u << 20, 'b');
  struct run_case {
    const char* name;
    const string* pieces[3]; // each followed by a drain
    int codec_threads[3];    // running after it
  } cases[] = {
      {"small.trv.zst", {&small, &small, &small}, {0, 0, 0}},
      {"big.trv.zst", {&big, &small, &small}, {4, 4, 4}},
      {"grows.trv.zst", {&small, &big, &small}, {0, 4, 4}},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.name);
    const string path = dir.File(c.name);
    os_file* fp = OpenWriter(path);
    string written;
    for (int i = 0; i < 3; ++i) {
      Put(fp, *c.pieces[i]);
      written += *c.pieces[i];
      ASSERT_EQ(OsFileDrain(fp), 0);
      EXPECT_EQ(Threads(), base + 1 + c.codec_threads[i]) << "the writer thread and the codec's";
      int end = 0;
      EXPECT_TRUE(Decompress(codec_kind::zstd, ReadFile(path), &end) == written) << i;
    }
    ASSERT_EQ(OsFileClose(fp), 0);
    int end = 0;
    EXPECT_TRUE(Decompress(codec_kind::zstd, ReadFile(path), &end) == written);
    EXPECT_EQ(end, 0);
  }
}

// An append adds a frame in the kind of what the file holds, not the one
// its name asks for; an empty or new file takes the name's.
TEST(CompressedFile, AnAppendGoesOnInTheFilesOwnKind) {
  TempDir dir;
  struct append_case {
    const char* name;
    codec_kind holds; // what the file was written with
    codec_kind goes_on;
  };
  const append_case kCases[] = {
      {"a.trv", codec_kind::zstd, codec_kind::zstd},
      {"b.trv.gz", codec_kind::none, codec_kind::none},
      {"c.trv.zst", codec_kind::gzip, codec_kind::gzip},
      {"d.trv.gz", codec_kind::gzip, codec_kind::gzip},
  };
  for (const append_case& c : kCases) {
    const string path = dir.File(c.name);
    WriteFile(path, c.holds == codec_kind::none ? string("one\n") : Compress(c.holds, "one\n"));
    os_file* fp = OpenWriter(path, "a");
    EXPECT_EQ(OsFileCodec(fp), c.goes_on) << c.name;
    Put(fp, "two\n");
    ASSERT_EQ(OsFileClose(fp), 0);
    int end = 0;
    string all = c.goes_on == codec_kind::none ? ReadFile(path)
                                               : Decompress(c.goes_on, ReadFile(path), &end);
    EXPECT_EQ(all, "one\ntwo\n") << c.name;
    EXPECT_EQ(end, 0) << c.name;
  }
  os_file* fp = OpenWriter(dir.File("new.gz"), "a");
  EXPECT_EQ(OsFileCodec(fp), codec_kind::gzip);
  OsFileClose(fp);
}

// A disk that is full: the failure comes back to a write or at the latest
// to the drain and the close, and nothing is reported written.
TEST(CompressedFile, AFullDiskComesBackAsAFailure) {
  if (!OsFileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  const string path = dir.File("full.zst");
  ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
  os_file* fp = OpenWriter(path);
  EXPECT_TRUE(OsFileIsWrittenBehind(fp)) << "a device too: the thread compresses";
  const string data(3 << 20, 'x'); // several chunks: the thread's writes fail
  int err = OsFileWrite(fp, data.data(), data.size());
  EXPECT_TRUE(err == 0 || err == ENOSPC) << err;
  EXPECT_EQ(OsFileDrain(fp), ENOSPC);
  EXPECT_NE(OsFileClose(fp), 0);
}

} // namespace
