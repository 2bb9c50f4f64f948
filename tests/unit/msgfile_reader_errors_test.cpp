// Damaged message files: each stops the read with its status and a text
// that names the line and the file. Storage shortage gives 2071.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>

#include "msgfile_test_support.h"
#include "runtime/msg_buffer.h"

namespace {

using std::string;

// Feeds the message file reader damaged, random and endless input, and drives its two growing
// buffers directly. Each test builds a FileContext, gives it text through Open or a stream of its
// own, and then checks fields of its rc, such as the message text, the current line and the buffer
// sizes. ReadFileMessage is the usual way in; EnsureMessageBuffer, AllocLineBuffer and
// ReadFileLine are called on their own where growth or the pending line is the subject. Tests that
// expect a file name in the error text put it into cur_in_file before the read.
const string kHeader = "* TROVE Version:9.1.1 Created:Fri Jan 10 15:23:19 2025\n"; // line 1

TEST(MsgFileReaderErrors, DamagedInputs) {
  struct Case {
    const char* name;
    string text; // after the header line
    int good;    // messages that read before the damaged one
    const char* msg_text;
  } cases[] = {
      {"bad hex digit", "N\nX 0G\n", 0, "Badly formed HEX string on line 3 of file 'bad.trv'"},
      {"odd number of digits", "N\nX 123\n", 0,
       "Badly formed HEX string on line 3 of file 'bad.trv'"},
      {"odd digits on a last line without line end", "N\nX 1", 0,
       "Badly formed HEX string on line 3 of file 'bad.trv'"},
      {"empty lines count", "N\nX 41\n\n\nX 4\n", 0,
       "Badly formed HEX string on line 6 of file 'bad.trv'"},
      {"bad hex attribute value", "A MSI 4G\nX \n", 0,
       "Badly formed HEX string on line 2 of file 'bad.trv'"},
      {"unterminated string", "N\nS \"abc\n", 0,
       "Invalid string line - no terminating \" symbol on line 3 of file 'bad.trv'"},
      {"string ending in an escaped quote", "N\nS \"abc~\"\n", 0,
       "Invalid string line - no terminating \" symbol on line 3 of file 'bad.trv'"},
      {"bad escape", "N\nS \"a~b\"\n", 0, "Unexpected escape sequence on line 3 of file 'bad.trv'"},
      {"escape at the line end", "N\nS \"a~", 0,
       "Unexpected escape sequence on line 3 of file 'bad.trv'"},
      {"unknown attribute", "A XYZ 1\nX 41\n", 0,
       "Unrecognised attribute on line 2 of file 'bad.trv'"},
      {"codes are case-sensitive", "A ver 2\nX \n", 0,
       "Unrecognised attribute on line 2 of file 'bad.trv'"},
      {"the uncoded row matches nothing", "A     x\nX \n", 0,
       "Unrecognised attribute on line 2 of file 'bad.trv'"},
      {"attribute line too short", "A VE\nX \n", 0,
       "Invalid attribute line on line 2 of file 'bad.trv'"},
      {"missing data line at the end", "A PRI 1\n\n", 0,
       "Expected message at line 3 of file 'bad.trv'"},
      {"attributes followed by N", "A PRI 1\nN\nX 41\n", 0,
       "Expected message at line 3 of file 'bad.trv'"},
      {"N at the end", "N\n", 0, "Expected message at line 2 of file 'bad.trv'"},
      {"N followed by a stray line", "N\nQ 41\n", 0,
       "Expected message at line 3 of file 'bad.trv'"},
      {"stray line where a message starts", "\nQ stray\n", 0,
       "Expected message attribute at line  3 of file 'bad.trv'"},
      {"data line where a message starts", "X 41\n", 0,
       "Expected message attribute at line  2 of file 'bad.trv'"},
      {"damage in a later message", "N\nX 41\n\n* Index 2\nA BAD 1\nX 41\n", 1,
       "Unrecognised attribute on line 6 of file 'bad.trv'"},
      {"stray line after a message", "N\nX 41\n\n\n\n\n\n\n\n\n\nwhat\n", 1,
       "Expected message attribute at line  13 of file 'bad.trv'"},
  };
  for (const Case& c : cases) {
    FileContext f;
    std::strcpy(f.rc->cur_in_file, "bad.trv");
    f.Open(kHeader + c.text);
    int end = 0;
    for (int i = 0; i < c.good; ++i)
      ASSERT_EQ(ReadFileMessage(f.rc, &end), 0) << c.name << ": " << f.rc->msg_text;
    EXPECT_EQ(ReadFileMessage(f.rc, &end), 2208) << c.name;
    // A format error leaves the end flag at 0, so damage cannot be taken for a finished file.
    EXPECT_EQ(end, 0) << c.name;
    EXPECT_STREQ(f.rc->msg_text, c.msg_text) << c.name;
  }
}

TEST(MsgFileReaderErrors, MessageBufferGrowsKeepingItsContent) {
  FileContext f;
  f.rc->debug = DEBUG_MEMORY;
  testing::internal::CaptureStderr();
  // Sizes are rounded up: 10 bytes give a buffer of 4096, and 5000 bytes give 8192.
  ASSERT_EQ(EnsureMessageBuffer(f.rc, 10), 0);
  std::memcpy(f.rc->msg_buf, "kept", 4);
  // Points into the buffer, 2 bytes from its start. When the buffer moves, this pointer must move
  // with it at the same offset, or it would be left in freed memory.
  f.rc->msg_data = f.rc->msg_buf + 2;
  ASSERT_EQ(EnsureMessageBuffer(f.rc, 5000), 0);
  string trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(f.rc->msg_buf_size, 8192);
  EXPECT_EQ(string(f.rc->msg_buf, 4), "kept");
  EXPECT_EQ(f.rc->msg_data, f.rc->msg_buf + 2);
  // The new buffer is allocated before the old one is freed, which is what lets the content be
  // carried over.
  EXPECT_EQ(MaskPointers(trace),
            "Allocating 4096 bytes\nAllocation success %p\nAllocating 8192 bytes\n"
            "Allocation success %p\nFreeing %p\n");
}

TEST(MsgFileReaderErrors, StorageShortage) {
  FileContext f;
  ASSERT_EQ(EnsureMessageBuffer(f.rc, 4096), 0);
  char* old = f.rc->msg_buf;
  f.rc->debug = DEBUG_MEMORY;
  // The next allocation fails. 4097 is one byte more than the buffer holds, so growth to 8192 is
  // tried; afterwards pointer and size must still describe the old buffer, and the trace shows no
  // freeing.
  CSFailAllocAfter(1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(EnsureMessageBuffer(f.rc, 4097), 2071);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Allocating 8192 bytes\nAllocation failed!\n");
  EXPECT_STREQ(f.rc->msg_text, "Unable to allocate 8192 bytes message storage");
  EXPECT_EQ(f.rc->msg_buf, old);
  EXPECT_EQ(f.rc->msg_buf_size, 4096);

  FileContext r;
  r.Open(kHeader + "N\nX 41\n");
  // Armed only after Open, so that the allocation that fails is the first one for message data, as
  // the 4096 in the text confirms.
  CSFailAllocAfter(1);
  int end = 0;
  EXPECT_EQ(ReadFileMessage(r.rc, &end), 2071);
  EXPECT_STREQ(r.rc->msg_text, "Unable to allocate 4096 bytes message storage");
  CSFailAllocAfter(0);
}

TEST(MsgFileReaderErrors, LineBufferReplacedEmpty) {
  FileContext f;
  f.rc->debug = DEBUG_MEMORY;
  testing::internal::CaptureStderr();
  ASSERT_EQ(AllocLineBuffer(f.rc, 1), 0);
  // One byte over 1024 gives 2048. Unlike the message buffer, the old line buffer is freed first,
  // so its content is lost and line_len must be 0.
  ASSERT_EQ(AllocLineBuffer(f.rc, 1025), 0);
  string trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(f.rc->line_buf_size, 2048);
  EXPECT_EQ(f.rc->line_len, 0);
  EXPECT_EQ(MaskPointers(trace), "Allocating 1024 bytes\nAllocation success %p\nFreeing %p\n"
                                 "Allocating 2048 bytes\nAllocation success %p\n");
}

// An endless line is refused once it is longer than a message's data
// can take (three characters a byte of the largest message, 104857600
// bytes), with the memory it holds bounded by that, not read on.
TEST(MsgFileReaderErrors, AnEndlessLineIsRefusedAtTheLongestUsefulLength) {
  FileContext f;
  std::strcpy(f.rc->cur_in_file, "endless");
  OsFileClose(f.rc->in_fp);
  int fds[2]; // a socket: the writer's send after the close fails without a signal
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  f.rc->in_fp = OsFileFromFd(fds[0], "r", 0, true);
  ASSERT_NE(f.rc->in_fp, nullptr);
  std::thread writer([fd = fds[1]] {
    // Each send carries 65536 bytes and no line feed, so the reader sees one line that never ends.
    const string xs = "X " + string(65534, '4');
    while (send(fd, xs.data(), xs.size(), MSG_NOSIGNAL) > 0) {
    }
    close(fd);
  });
  // From here to the join only EXPECT checks are used: an ASSERT would return with the thread
  // still joinable, and its destructor would end the program.
  int end = 0;
  EXPECT_EQ(ReadFileMessage(f.rc, &end), 2208);
  EXPECT_STREQ(f.rc->msg_text, "Line 1 of file 'endless' is longer than 314572816 bytes: no "
                               "message's data take a line that long");
  // Doubling from 1024 reaches 268435456 and would go on to 536870912, so this bound holds only if
  // the last growth is cut to the limit.
  EXPECT_LE(f.rc->line_buf_size, 314572816 + 1024);
  // Has to come before the join: the writer stops only when its send fails, so joining first would
  // wait forever.
  OsFileClose(f.rc->in_fp); // the writer's next send fails
  f.rc->in_fp = nullptr;
  writer.join();
}

// A pending line is the current line until a forced read replaces it.
TEST(MsgFileReaderErrors, PendingLineRule) {
  FileContext f;
  f.Open("* comment\n\nA PRI 1\n* c\nX 41\n");
  int eof = 0;
  ASSERT_EQ(ReadFileLine(f.rc, 0, &eof), 0);
  EXPECT_EQ(string(f.rc->line_buf), "A PRI 1");
  EXPECT_EQ(f.rc->cur_line, 3);
  EXPECT_EQ(*f.rc->line_last, '1');
  // Without force the pending line is handed out again and nothing is read.
  ASSERT_EQ(ReadFileLine(f.rc, 0, &eof), 0);
  EXPECT_EQ(string(f.rc->line_buf), "A PRI 1");
  ASSERT_EQ(ReadFileLine(f.rc, 1, &eof), 0);
  EXPECT_EQ(string(f.rc->line_buf), "X 41");
  EXPECT_EQ(f.rc->cur_line, 5);
  // The end of the file is no error: the status stays 0, eof is set and the line is empty.
  ASSERT_EQ(ReadFileLine(f.rc, 1, &eof), 0);
  EXPECT_EQ(eof, 1);
  EXPECT_EQ(f.rc->line_len, 0);
  // Skipped lines and line ends count too: 10 + 1 + 8 + 4 + 5 = 28.
  EXPECT_EQ(f.rc->in_file_bytes, 28u);
}

// Files damaged at random: every read ends in a message or in a format
// error that names the file, never past a line (the sanitizer build
// watches the buffers) and never in a loop.
TEST(MsgFileReaderErrors, RandomDamageEndsInDataOrAFormatError) {
  // A fixed seed gives the same 400 texts on every run, so a failure can be repeated.
  std::mt19937 rng(4711);
  string pieces[] = {"A ",   "A PRI ", "A MSI 41", "N",  "X ", "X 4",
                     "S \"", "S \"~",  "~",        "\"", "T",  "\n",
                     "\r\n", " ",      "* c\n",    "0F", "zz", string(1, '\0')};
  for (int round = 0; round < 400; ++round) {
    string text = kHeader;
    for (int n = static_cast<int>(rng() % 40); n > 0; --n)
      text += pieces[rng() % std::size(pieces)];
    FileContext f;
    std::strcpy(f.rc->cur_in_file, "bad.trv");
    f.Open(text);
    int end = 0, status = 0, reads = 0;
    // At most 39 pieces, each with one line end at most, cannot hold more than 40 messages, so 41
    // reads are enough. A reader that never finished would leave reads at 42 and fail the check
    // below.
    while (status == 0 && !end && reads++ <= 40)
      status = ReadFileMessage(f.rc, &end);
    ASSERT_LE(reads, 41) << text;
    if (status != 0) {
      EXPECT_EQ(status, 2208) << text;
      EXPECT_NE(string(f.rc->msg_text).find("'bad.trv'"), string::npos) << text;
    }
  }
}

} // namespace
