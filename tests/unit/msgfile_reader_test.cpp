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
string ReadAll(const string& text, int buffering, std::size_t buffer_size) {
  FileContext f;
  std::strcpy(f.rc->cur_in_file, "in.trv");
  f.rc->in_fp = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  setvbuf(f.rc->in_fp, nullptr, buffering, buffer_size);
  AllocLineBuffer(f.rc, 1);
  string out;
  for (int reads = 0; reads < 60; ++reads) {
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
  const string pieces[] = {"A PRI 3\n", "A MSI 4142\n", "N\n",        "X 4142\n",
                           "X 41 42\n", "X 4G\n",       "X\n",        "S \"a~\"b\"\n",
                           "S \"ab\n",  "S  plain  \n", "S \"a~x\"\n", "T text\n",
                           "T\n",       "T\r\n",        "X 43\r\n",   "\n",
                           "\r\n",      "* comment\n",  "X 4\0" "1\n"s, "S a\0b\n"s,
                           "X 44",      "A XYZ 1\n",    "T " + string(1500, 'w') + "\n",
                           "X " + string(2100, 'A') + "\n"};
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    string text = "* TROVE Version:9.1.1\n";
    for (int n = static_cast<int>(rng() % 60); n > 0; --n)
      text += rng() % 3 == 0 ? "N\n" : pieces[rng() % std::size(pieces)];
    string want = ReadAll(text, _IONBF, 0); // no line is ever whole in the buffer
    ASSERT_EQ(ReadAll(text, _IOFBF, 65536), want) << text;
    ASSERT_EQ(ReadAll(text, _IOFBF, 37), want) << text; // lines across refills
  }
}

} // namespace
