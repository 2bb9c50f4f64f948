// OsFileReadLine against fgets_unlocked, the reading it stands for: the
// same bytes taken, the same text before a NUL, the same end, whatever the
// line lengths, the caller's room and the file's buffer; and a failure that
// ends the reading for good.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/os_file.h"
#include "runtime_test_support.h"
#include "simd_levels.h"

namespace {

using std::string;

// What one read gives: 0 bytes stands for fgets's null.
struct Read {
  std::size_t bytes;
  std::size_t text;
  string data;
  bool operator==(const Read&) const = default;
};

std::FILE* StreamOf(const string& content) {
  std::FILE* fp = std::tmpfile();
  std::fwrite(content.data(), 1, content.size(), fp);
  std::rewind(fp);
  return fp;
}

// content in a file of dir, opened with a read buffer of buffer_size bytes.
os_file* FileOf(const TempDir& dir, const string& content, std::size_t buffer_size) {
  std::string path = dir.File("in");
  std::FILE* fp = std::fopen(path.c_str(), "w");
  std::fwrite(content.data(), 1, content.size(), fp);
  std::fclose(fp);
  return OsFileOpen(path.c_str(), "r", buffer_size);
}

// fgets's reads of the whole stream, the bytes of each told by ftell.
std::vector<Read> FgetsReads(const string& content, std::size_t size) {
  std::FILE* fp = StreamOf(content);
  std::vector<Read> reads;
  string buf(size, '\x7f');
  for (;;) {
    long before = std::ftell(fp);
    if (fgets_unlocked(buf.data(), static_cast<int>(size), fp) == nullptr) break;
    auto bytes = static_cast<std::size_t>(std::ftell(fp) - before);
    reads.push_back({bytes, std::strlen(buf.c_str()), buf.substr(0, bytes)});
  }
  std::fclose(fp);
  reads.push_back({0, 0, ""});
  return reads;
}

std::vector<Read> OsReads(os_file* fp, std::size_t size) {
  std::vector<Read> reads;
  string buf(size, '\x7f');
  for (;;) {
    std::size_t text = 12345;
    std::size_t bytes = OsFileReadLine(fp, buf.data(), size, &text);
    if (bytes == 0) break;
    reads.push_back({bytes, text, buf.substr(0, bytes)});
  }
  reads.push_back({0, 0, ""});
  return reads;
}

// Lines of every kind: empty, CR LF, NULs at the start, the middle and
// just before the line feed, runs longer than any room or buffer below,
// and a last line without a line feed.
std::vector<string> Contents() {
  using namespace std::string_literals;
  std::vector<string> contents = {
      ""s,
      "\n"s,
      "no line feed"s,
      "A VER 2\nX 41\r\n\nT text\n"s,
      "\0\n"s,
      "ab\0cd\nef\n"s,
      "abc\0\n\0\0x\0\nlast\0"s,
      string(40, 'x') + "\n" + string(17, 'y') + '\0' + string(30, 'z') + "\n" + string(70, 'w'),
  };
  std::mt19937 rng(2024);
  const char bytes[] = {'a', 'b', '\n', '\r', '\0', ' ', '\xff'};
  for (int n = 0; n < 6; ++n) {
    string s;
    for (int i = static_cast<int>(rng() % 400); i > 0; --i)
      s += rng() % 8 == 0 ? bytes[rng() % sizeof bytes] : 'x';
    contents.push_back(s);
  }
  return contents;
}

// The line search's kernel and its plain tail at every vector level.
class OsReadLineAtLevel : public AtSimdLevel<> {};
TROVE_AT_EVERY_SIMD_LEVEL(OsReadLineAtLevel);

TEST_P(OsReadLineAtLevel, ReadsAsFgetsDoes) {
  TempDir dir;
  const std::size_t buffers[] = {1, 7, 16, 65536};
  const std::size_t sizes[] = {2, 3, 5, 16, 17, 33, 1024};
  for (const string& content : Contents())
    for (std::size_t size : sizes) {
      std::vector<Read> want = FgetsReads(content, size);
      for (std::size_t buffer : buffers) {
        os_file* fp = FileOf(dir, content, buffer);
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(OsReads(fp, size), want) << "size " << size << " buffer " << buffer << " content "
                                           << testing::PrintToString(content);
        EXPECT_EQ(OsFileTell(fp), static_cast<std::int64_t>(content.size()));
        EXPECT_EQ(OsFileError(fp), 0);
        EXPECT_EQ(OsFileClose(fp), 0);
      }
    }
}

// A pipe hands the bytes over in pieces that end anywhere in a line.
TEST_P(OsReadLineAtLevel, ReadsAPipeInPieces) {
  for (const string& content : Contents()) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
      for (std::size_t at = 0; at < content.size(); at += 3) {
        std::size_t n = content.size() - at < 3 ? content.size() - at : 3;
        ASSERT_EQ(write(fds[1], content.data() + at, n), static_cast<ssize_t>(n));
        usleep(20);
      }
      close(fds[1]);
    });
    os_file* fp = OsFileFromFd(fds[0], "r", 0, true);
    EXPECT_EQ(OsReads(fp, 17), FgetsReads(content, 17)) << testing::PrintToString(content);
    writer.join();
    EXPECT_EQ(OsFileClose(fp), 0);
  }
}

// A file whose reads follow a script, through a read filter: a piece of
// text, or a failure with an errno. The read after the script is the end.
struct Script {
  std::vector<std::pair<string, int>> steps;
  std::size_t next = 0;
};

std::ptrdiff_t ScriptRead(void* state, os_file*, char* buf, std::size_t size, int* err) {
  auto* s = static_cast<Script*>(state);
  if (s->next == s->steps.size()) return 0;
  auto& [text, failure] = s->steps[s->next++];
  if (failure != 0) {
    *err = failure;
    return -1;
  }
  std::size_t n = text.size() < size ? text.size() : size;
  std::memcpy(buf, text.data(), n);
  return static_cast<std::ptrdiff_t>(n);
}

// A failed read drops what the same call had read, as fgets does, and ends
// the reading: what follows a gap is never taken for what came before it.
TEST_P(OsReadLineAtLevel, AFailureEndsTheReading) {
  TempDir dir;
  const struct {
    std::size_t size;
    const char* want;
  } cases[] = {
      // '~' stands for the line feed; 8 calls each.
      {2, "[a][b][~][c][d]---"},
      {3, "[ab][~][cd]-----"},
      {4, "[ab~]-------"},
      {64, "[ab~]-------"},
  };
  for (const auto& c : cases) {
    Script script{{{"ab\ncd", 0}, {"", EIO}, {"ef\n", 0}, {"gh\n", 0}}};
    os_file* fp = FileOf(dir, "", 0);
    ASSERT_NE(fp, nullptr);
    OsFileSetFilter(fp, {&script, nullptr, ScriptRead, nullptr, nullptr});
    string got;
    for (int call = 0; call < 8; ++call) {
      string buf(c.size, '\x7f');
      std::size_t text = 0;
      std::size_t bytes = OsFileReadLine(fp, buf.data(), c.size, &text);
      got += bytes != 0 ? "[" + buf.substr(0, text) + "]" : "-";
    }
    for (char& ch : got)
      if (ch == '\n') ch = '~';
    string want = c.want;
    EXPECT_EQ(got, want) << "size " << c.size;
    EXPECT_EQ(OsFileError(fp), EIO);
    EXPECT_EQ(OsFileClose(fp), EIO);
  }
}

} // namespace
