// OsReadLine against fgets_unlocked, the reading it stands for: the same
// bytes taken, the same text before a NUL, the same end, whatever the line
// lengths, the caller's room and the stream's buffer.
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

#include "runtime/os_posix.h"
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

std::FILE* StreamOf(const string& content, int buffering, std::size_t buffer_size) {
  std::FILE* fp = std::tmpfile();
  std::fwrite(content.data(), 1, content.size(), fp);
  std::rewind(fp);
  setvbuf(fp, nullptr, buffering, buffer_size);
  return fp;
}

// fgets's reads of the whole stream, the bytes of each told by ftell.
std::vector<Read> FgetsReads(const string& content, std::size_t size) {
  std::FILE* fp = StreamOf(content, _IOFBF, BUFSIZ);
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

std::vector<Read> OsReads(std::FILE* fp, std::size_t size) {
  std::vector<Read> reads;
  string buf(size, '\x7f');
  for (;;) {
    std::size_t text = 12345;
    std::size_t bytes = OsReadLine(buf.data(), size, fp, &text);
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
  struct Buffering {
    int mode;
    std::size_t size;
  } bufferings[] = {{_IONBF, 0}, {_IOFBF, 1}, {_IOFBF, 7}, {_IOFBF, 16}, {_IOFBF, 65536}};
  const std::size_t sizes[] = {2, 3, 5, 16, 17, 33, 1024};
  for (const string& content : Contents())
    for (std::size_t size : sizes) {
      std::vector<Read> want = FgetsReads(content, size);
      for (const Buffering& b : bufferings) {
        std::FILE* fp = StreamOf(content, b.mode, b.size);
        EXPECT_EQ(OsReads(fp, size), want)
            << "size " << size << " buffer " << b.size << " content " << testing::PrintToString(content);
        EXPECT_EQ(std::ftell(fp), static_cast<long>(content.size()));
        std::fclose(fp);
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
    std::FILE* fp = fdopen(fds[0], "r");
    EXPECT_EQ(OsReads(fp, 17), FgetsReads(content, 17)) << testing::PrintToString(content);
    writer.join();
    std::fclose(fp);
  }
}

// A stream whose reads follow a script: a piece of text, or a failure with
// an errno. The read after the script is the end.
struct Script {
  std::vector<std::pair<string, int>> steps;
  std::size_t next = 0;
};

ssize_t ScriptRead(void* cookie, char* buf, std::size_t size) {
  auto* s = static_cast<Script*>(cookie);
  if (s->next == s->steps.size()) return 0;
  auto& [text, err] = s->steps[s->next++];
  if (err != 0) {
    errno = err;
    return -1;
  }
  std::size_t n = text.size() < size ? text.size() : size;
  std::memcpy(buf, text.data(), n);
  return static_cast<ssize_t>(n);
}

std::FILE* ScriptStream(Script* s) {
  return fopencookie(s, "r", cookie_io_functions_t{ScriptRead, nullptr, nullptr, nullptr});
}

// A failed read drops what the same call had read, unless it only asked to
// wait (EAGAIN); the next call reads on.
TEST_P(OsReadLineAtLevel, ReadErrorsAsFgets) {
  const Script script{{{"ab", 0},
                       {"", EIO},
                       {"cd\nef", 0},
                       {"", EAGAIN},
                       {"gh\n", 0},
                       {"", EIO},
                       {"ij", 0}}};
  for (std::size_t size : {2, 4, 64}) {
    Script a = script, b = script;
    std::FILE* ref = ScriptStream(&a);
    std::FILE* fp = ScriptStream(&b);
    string want, got;
    for (int call = 0; call < 12; ++call) {
      string buf(size, '\x7f');
      bool read = fgets_unlocked(buf.data(), static_cast<int>(size), ref) != nullptr;
      want += read ? "[" + string(buf.c_str()) + "]" : "-";
      std::size_t text = 0;
      std::size_t bytes = OsReadLine(buf.data(), size, fp, &text);
      got += bytes != 0 ? "[" + buf.substr(0, text) + "]" : "-";
    }
    EXPECT_EQ(got, want) << "size " << size;
    EXPECT_NE(want.find('-'), want.rfind('-')) << "the script fails a read mid-line";
    std::fclose(ref);
    std::fclose(fp);
  }
}

} // namespace
