// Data lines found whole in the stream's buffer are decoded where they lie;
// every other line goes through the line buffer. Whatever the stream's
// buffering, a file must read the same: the same messages, descriptors,
// statuses, error texts, line numbers and byte counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "msgfile_test_support.h"

namespace {

using std::string;

// Everything a read of the whole file shows, message by message.
string ReadAll(const string& text, std::size_t buffer_size) {
  FileContext f;
  std::strcpy(f.rc->cur_in_file, "in.trv");
  f.rc->in_fp = MemoryInput(text, buffer_size);
  AllocLineBuffer(f.rc, 1);
  string out;
  for (int reads = 0; reads < 20; ++reads) {
    int end = 0;
    f.rc->msg_text[0] = '\0';
    int status = ReadFileMessage(f.rc, &end);
    out += "status " + std::to_string(status) + " end " + std::to_string(end) + " line " +
           std::to_string(f.rc->cur_line) + " bytes " + std::to_string(f.rc->in_file_bytes) +
           " text '" + f.rc->msg_text + "'\n";
    if (status != 0 || end) break;
    out += "data '" + f.Data() + "' md '" +
           string(reinterpret_cast<const char*>(f.rc->cur_msg), sizeof(MQMD)) + "'\n";
  }
  return out;
}

TEST(MsgFileReader, BufferingDoesNotChangeWhatIsRead) {
  using namespace std::string_literals;
  const string attrs[] = {"A PRI 3\n", "A MSI 4142\n", "A PER 1\r\n", "A USR\n"};
  const string data[] = {"X 4142\n",
                         "X 41 42\n",
                         "X\n",
                         "X 43\r\n",
                         "S \"a~\"b\"\n",
                         "S  plain  \n",
                         "T text\n",
                         "T\n",
                         "T\r\n",
                         "X 4\0"
                         "1\n"s,
                         "S a\0b\n"s,
                         "T " + string(1500, 'w') + "\n",
                         "X " + string(2100, 'A') + "\n"};
  const string fillers[] = {"\n", "\r\n", "* comment\n"};
  // Each stops the read, so one at most comes, after the good messages.
  const string bad[] = {"X 4G\n", "S \"ab\n",   "S \"a~x\"\n", "A XYZ 1\n",
                        "A P\n",  "A MSI 4G\n", "X 44"};
  std::mt19937 rng(99);
  auto pick = [&rng](const auto& list) { return list[rng() % std::size(list)]; };
  for (int round = 0; round < 300; ++round) {
    string text = "* TROVE Version:9.1.1\n";
    for (int m = static_cast<int>(rng() % 12); m > 0; --m) {
      if (rng() % 2 == 0) text += "N\n";
      for (int n = static_cast<int>(rng() % 4); n >= 0; --n)
        text += rng() % 4 == 0 ? pick(fillers) : pick(attrs);
      text += pick(data);
      for (int n = static_cast<int>(rng() % 8); n > 0; --n)
        text += rng() % 4 == 0 ? pick(fillers) : pick(data);
    }
    if (rng() % 2 == 0) text += "N\n" + pick(data) + pick(bad) + "X 41\n";
    string want = ReadAll(text, 1); // no line is ever whole in the buffer
    ASSERT_EQ(ReadAll(text, 65536), want) << text;
    ASSERT_EQ(ReadAll(text, 37), want) << text; // lines across refills
  }
}

} // namespace
