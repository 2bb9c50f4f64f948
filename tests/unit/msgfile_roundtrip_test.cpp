// Write, then read back: random messages through every layout the reader
// can read, the layouts that change data in documented ways, how the
// reader takes hand-edited lines, and the built-in format self-test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "files/trovefnc.h"
#include "msgfile_test_support.h"
#include "simd_levels.h"

namespace {

using std::string;

// Writes messages with the real writer, reads the result with the real reader and compares
// descriptor and data byte for byte. Generator makes repeatable random messages, WriteFile turns
// them into the text of a file under the options set in a FileContext, and ExpectReadBack reads
// that text in a fresh context. Where a layout loses something, the test first writes the file and
// then changes the messages to what should come back. The later tests skip the writer and give the
// reader fixed text, a fixture file or a pipe, and the last one runs the built-in self-test.
struct Message {
  MQMD md;
  string data;
};

// Random descriptors and data, reproducible from the seed.
struct Generator {
  std::mt19937 rng;
  explicit Generator(unsigned seed) : rng(seed) {}

  // Gives 0 to n - 1; n must not be 0, as the remainder would be undefined.
  unsigned Below(unsigned n) { return static_cast<unsigned>(rng() % n); }
  unsigned char Byte() { return static_cast<unsigned char>(rng()); }

  // A character field as it can come back from a string line: all NUL
  // (when that is the field's default), a blank-padded name, or any bytes
  // but NUL and line ends in full.
  void Chars(char* field, std::size_t n, bool nul_default = true) {
    // With nul_default the draw is 0, 1 or 2. Without it the draw is 0 or 1 and is shifted to 1 or
    // 2, so the all-NUL case cannot come up.
    switch (Below(nul_default ? 3 : 2) + (nul_default ? 0 : 1)) {
    case 0:
      std::memset(field, 0, n);
      return;
    case 1: {
      // The length runs from 0 to n inclusive, so both an all-blank field and a name without
      // padding occur.
      std::size_t len = Below(static_cast<unsigned>(n) + 1);
      for (std::size_t i = 0; i < n; ++i)
        field[i] = i < len ? static_cast<char>('A' + Below(26)) : ' ';
      return;
    }
    default:
      for (std::size_t i = 0; i < n; ++i) {
        unsigned char c;
        do
          c = Byte();
        while (c == 0 || c == '\n' || c == '\r');
        field[i] = static_cast<char>(c);
      }
    }
  }

  // Walks the reader's and writer's own attribute table, so a field added there is covered here
  // without a change. Fields that no row fills keep the values of MQMD_DEFAULT.
  MQMD Descriptor(int version) {
    MQMD md = MQMD_DEFAULT;
    for (const AttrRow* row = AttrTable; row->type != AT_END; ++row) {
      // A row without a code has no attribute line in the file, so a random value in its field
      // could not come back.
      if (row->code[0] == '\0') continue;
      auto* field = reinterpret_cast<unsigned char*>(&md) + row->offset;
      auto n = static_cast<std::size_t>(row->length);
      if (row->type == AT_INTEGER) {
        std::uint32_t v = rng();
        // Copied as bytes because field is a byte pointer computed from the table's offset. All 32
        // bits are random, so negative values occur as well.
        std::memcpy(field, &v, sizeof v);
      } else if (row->type == AT_HEX) {
        for (std::size_t i = 0; i < n; ++i)
          field[i] = Byte();
      } else if (row->show == SHOW_ALWAYS) {
        static const MQMD defaults = ReadDefaults();
        const auto* d = reinterpret_cast<const unsigned char*>(&defaults) + row->offset;
        // The field's default decides whether all NUL is among the choices: only a default that
        // starts with NUL allows it.
        Chars(reinterpret_cast<char*>(field), n, d[0] == '\0');
      }
    }
    // Set last, so that a random value from the walk over the table cannot remain in Version.
    md.Version = version;
    return md;
  }

  // Uniform bytes, text with a little binary, or text full of the
  // characters that S lines escape.
  string Data(std::size_t len) {
    static const char specials[] = "\"~\"~ab";
    unsigned kind = Below(3);
    string s(len, '\0');
    for (char& c : s) {
      // Kind 0 is all random bytes. Kind 1 is printable text, blank to tilde, with about one
      // random byte in twenty. Kind 2 draws from six characters, four of them quotes or tildes;
      // the - 1 keeps the array's closing NUL out.
      if (kind == 0 || (kind == 1 && Below(20) == 0))
        c = static_cast<char>(Byte());
      else if (kind == 1)
        c = static_cast<char>(' ' + Below(95));
      else
        c = specials[Below(sizeof specials - 1)];
    }
    return s;
  }

  std::size_t Length() {
    static const std::size_t fixed[] = {0, 1, 2, 255, 256, 4095, 4096, 4097};
    // Eight of the twelve draws take a fixed length, the other four a random one below 3000. 4095,
    // 4096 and 4097 lie on both sides of the message buffer's first size.
    unsigned pick = Below(12);
    return pick < 8 ? fixed[pick] : Below(3000);
  }
};

string AllBytes() {
  string s;
  for (int i = 0; i < 256; ++i)
    s += static_cast<char>(i);
  return s;
}

// Puts three messages ahead of the random ones: every byte value once, no data at all, and 300000
// bytes. Braced initialisers are evaluated left to right, so the descriptor is drawn before the
// data and a seed gives the same messages with any compiler.
std::vector<Message> RandomMessages(Generator* gen, int count) {
  std::vector<Message> messages;
  messages.push_back({gen->Descriptor(2), AllBytes()});
  messages.push_back({gen->Descriptor(2), ""});
  messages.push_back({gen->Descriptor(2), gen->Data(300000)}); // grows the message buffer
  for (int i = 0; i < count; ++i)
    messages.push_back({gen->Descriptor(2), gen->Data(gen->Length())});
  return messages;
}

// The file the writer makes of the messages: header, the blocks, the end
// line.
string WriteFile(FileContext* f, const std::vector<Message>& messages) {
  string file = f->Header(nullptr);
  for (const Message& m : messages) {
    // Counted here, before the write, because this helper takes the part of the code that selects
    // messages.
    f->rc->msgs_selected += 1;
    int status;
    file += f->Write(m.md, m.data, &status);
    // EXPECT rather than ASSERT, since ASSERT can only be used in a function that returns void.
    EXPECT_EQ(status, 0) << f->rc->msg_text;
  }
  return file + f->End();
}

// Reads the file back message by message; each must equal its original.
void ExpectReadBack(const string& file, const std::vector<Message>& messages, const char* layout) {
  // A context of its own, so nothing the writer left in its rc can help the reader. A failed
  // ASSERT leaves only this helper; the calling test goes on.
  FileContext r;
  r.Open(file);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    int end = 0;
    ASSERT_EQ(ReadFileMessage(r.rc, &end), 0)
        << layout << " message " << i << ": " << r.rc->msg_text;
    ASSERT_EQ(end, 0) << layout << " message " << i;
    // This check names the field that differs; the memcmp after it covers every byte of the
    // structure.
    EXPECT_EQ(DescribeDifference(messages[i].md, *r.rc->cur_msg), "") << layout << " message " << i;
    EXPECT_EQ(std::memcmp(&messages[i].md, r.rc->cur_msg, sizeof(MQMD)), 0)
        << layout << " message " << i;
    EXPECT_EQ(r.Data(), messages[i].data) << layout << " message " << i;
  }
  // One read more than there are messages must succeed and report the end. Only then can the byte
  // count equal the file's size, which shows that no byte was skipped or counted twice.
  int end = 0;
  EXPECT_EQ(ReadFileMessage(r.rc, &end), 0) << layout;
  EXPECT_EQ(end, 1) << layout;
  EXPECT_EQ(r.rc->in_file_bytes, file.size()) << layout;
}

// One set of writer options: the two flag words and the number of data bytes on a line.
struct Layout {
  const char* name;
  std::uint32_t opts, opts2;
  int width;
};

// Layouts that must give back each byte. At width 600 a full hex line has 1200 digits, more than
// the 1024 bytes the line buffer starts with, so the reader has to grow it.
constexpr Layout kLosslessLayouts[] = {
    {"hex", 0, 0, 25},
    {"hex -da", FMT_ASCII_COLS, 0, 25},
    {"hex -dw10", 0, 0, 10},
    {"hex -da -dw600 (lines longer than the line buffer)", FMT_ASCII_COLS, 0, 600},
    {"-dA", FMT_ASCII_LINES, 0, 25},
    {"-dA -da", FMT_ASCII_LINES | FMT_ASCII_COLS, 0, 25},
    {"-dA -dw600", FMT_ASCII_LINES, 0, 600},
    {"-dp", 0, FMT_PRINTABLE, 25},
    {"-dp -da -dw13", FMT_ASCII_COLS, FMT_PRINTABLE, 13},
    {"-di", MSG_INDEX, 0, 25},
};

// Written and read back at every vector level: the writer's kernels and the
// reader's hex decoding against the plain code of the other side.
class MsgFileRoundTripAtLevel : public AtSimdLevel<> {};
TROVE_AT_EVERY_SIMD_LEVEL(MsgFileRoundTripAtLevel);

TEST_P(MsgFileRoundTripAtLevel, LosslessLayoutsGiveBackEveryByteOfDescriptorAndData) {
  for (const Layout& layout : kLosslessLayouts) {
    // Seeded anew for each layout, so that all of them write the same messages and a failure
    // points to the layout, not to the data.
    Generator gen(20250110);
    std::vector<Message> messages = RandomMessages(&gen, 60);
    FileContext w;
    w.rc->opts = layout.opts;
    w.rc->opts2 = layout.opts2;
    w.rc->data_width = layout.width;
    ExpectReadBack(WriteFile(&w, messages), messages, layout.name);
  }
}

TEST(MsgFileRoundTrip, ApplicationDataAsCharactersComesBackWhateverItHolds) {
  Generator gen(7);
  std::vector<Message> messages;
  for (int i = 0; i < 40; ++i) {
    Message m{gen.Descriptor(2), gen.Data(gen.Length())};
    gen.Chars(m.md.ApplIdentityData, sizeof m.md.ApplIdentityData);
    // Any byte may occur here, which Chars would not give, so the writer has to cope with values
    // that a string line cannot hold.
    for (MQCHAR& c : m.md.ApplOriginData)
      c = static_cast<char>(gen.Byte()); // NULs and line ends too
    messages.push_back(m);
  }
  FileContext w;
  w.rc->opts = APPLDATA_CHAR;
  ExpectReadBack(WriteFile(&w, messages), messages, "-dc");
}

// Puts a CR before each line feed and leaves CRs that are already there alone.
string WithCrLf(const string& lf) {
  string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Every character field, with and without -dc, holding each byte value
// alone, at its start, inside blank padding and after a NUL: the string
// line where it gives the bytes back, the field's hex form where not.
TEST(MsgFileRoundTrip, EveryCharacterFieldComesBackWithEveryByteValue) {
  // The cast gives both list elements one type; without it the type of the list could not be
  // deduced.
  for (std::uint32_t opts : {0u, static_cast<std::uint32_t>(APPLDATA_CHAR)}) {
    std::vector<Message> messages;
    for (const AttrRow* row = AttrTable; row->type != AT_END; ++row) {
      if (row->type != AT_STRING || row->code[0] == '\0') continue;
      auto n = static_cast<std::size_t>(row->length);
      // 256 values in 6 shapes make 1536 messages for each field.
      for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // Each shape is exactly n characters long, which the memcpy below relies on. n must be at
        // least 3, or n - 3 would wrap round to a huge length.
        const string shapes[] = {
            string(n, c),                                              // the whole field
            c + string(n - 1, ' '),                                    // first, blank padded
            "AB" + string(1, c) + string(n - 3, ' '),                  // inside a name
            string(1, c) + string(n - 1, '\0'),                        // before NULs
            "A" + string(1, '\0') + string(1, c) + string(n - 3, 'Z'), // after a NUL
            string(n - 1, 'Q') + c,                                    // last, where a line ends
        };
        for (const string& shape : shapes) {
          Message m{ReadDefaults(), "x"};
          std::memcpy(reinterpret_cast<char*>(&m.md) + row->offset, shape.data(), n);
          messages.push_back(m);
        }
      }
    }
    FileContext w;
    w.rc->opts = opts;
    ExpectReadBack(WriteFile(&w, messages), messages, opts ? "-dc" : "hex");
  }
}

TEST(MsgFileRoundTrip, CrLfFileReadsLikeLfFile) {
  for (const Layout& layout : kLosslessLayouts) {
    Generator gen(99);
    std::vector<Message> messages = RandomMessages(&gen, 10);
    FileContext w;
    w.rc->opts = layout.opts;
    w.rc->opts2 = layout.opts2;
    w.rc->data_width = layout.width;
    string file = WriteFile(&w, messages);
    FileContext lf, crlf;
    lf.Open(file);
    crlf.Open(WithCrLf(file));
    // Runs one past the last message, so that both readers must also report the end in the same
    // read.
    for (std::size_t i = 0; i <= messages.size(); ++i) {
      int end_lf = 0, end_crlf = 0;
      ASSERT_EQ(ReadFileMessage(crlf.rc, &end_crlf), ReadFileMessage(lf.rc, &end_lf))
          << layout.name << crlf.rc->msg_text;
      EXPECT_EQ(end_crlf, end_lf) << layout.name;
      EXPECT_EQ(std::memcmp(crlf.rc->cur_msg, lf.rc->cur_msg, sizeof(MQMD)), 0)
          << layout.name << " message " << i;
      EXPECT_EQ(crlf.Data(), lf.Data()) << layout.name << " message " << i;
      // Line numbers must agree, since a CR LF pair ends one line. Byte counts are not compared
      // because the files differ in length.
      EXPECT_EQ(crlf.rc->cur_line, lf.rc->cur_line) << layout.name;
    }
  }
}

// A version 1 descriptor has no VER line and no version 2 fields in the
// file; it comes back as Version 2 with those fields at their defaults.
TEST(MsgFileRoundTrip, VersionOneDescriptorComesBackAsVersionTwoWithDefaults) {
  Generator gen(1);
  std::vector<Message> messages;
  for (int i = 0; i < 20; ++i)
    messages.push_back({gen.Descriptor(1), gen.Data(gen.Length())});
  FileContext w;
  string file = WriteFile(&w, messages);
  for (Message& m : messages) {
    MQMD defaults = ReadDefaults();
    // The version 2 fields lie from GroupId to the end of the structure, so one copy resets them
    // all. This comes after the file is written, so the writer still sees the random values.
    std::memcpy(m.md.GroupId, defaults.GroupId, sizeof(MQMD) - offsetof(MQMD, GroupId));
    m.md.Version = 2;
  }
  ExpectReadBack(file, messages, "version 1");
}

TEST(MsgFileRoundTrip, WithoutDescriptorOnlyTheDataComesBack) {
  Generator gen(3);
  std::vector<Message> messages = RandomMessages(&gen, 20);
  FileContext w;
  w.rc->opts2 = NO_MQMD;
  string file = WriteFile(&w, messages);
  // Changed only after the write: the file holds no descriptor, so the reader can give nothing but
  // its defaults.
  for (Message& m : messages)
    m.md = ReadDefaults();
  ExpectReadBack(file, messages, "-dN");
}

// Text made of printable lines each ended by a line feed survives -dt;
// other line ends and a missing last one are normalised.
TEST(MsgFileRoundTrip, TextLayoutKeepsLineFeedEndedText) {
  Generator gen(5);
  std::vector<Message> messages;
  for (int i = 0; i < 30; ++i) {
    string text;
    // One to five lines of 0 to 119 printable characters, so empty lines are included.
    for (unsigned lines = gen.Below(5) + 1; lines > 0; --lines) {
      for (unsigned n = gen.Below(120); n > 0; --n)
        text += static_cast<char>(' ' + gen.Below(95));
      text += '\n';
    }
    messages.push_back({gen.Descriptor(2), text});
  }
  FileContext w;
  w.rc->opts2 = FMT_TEXT;
  ExpectReadBack(WriteFile(&w, messages), messages, "-dt");

  // CR LF becomes one line feed, and a CR alone becomes one too. Text without a line end gains
  // one, even before binary bytes: x followed by 01 02 comes back as x, a line feed, 01 02.
  struct Case {
    string written, read;
  } normalised[] = {
      {"a\r\nb\r\n", "a\nb\n"},     {"no end", "no end\n"}, {"", "\n"},
      {"x\x01\x02", "x\n\x01\x02"}, {"\r\r", "\n\n"},
  };
  for (const Case& c : normalised) {
    std::vector<Message> one{{gen.Descriptor(2), c.written}};
    FileContext tw;
    tw.rc->opts2 = FMT_TEXT;
    string file = WriteFile(&tw, one);
    one[0].data = c.read;
    ExpectReadBack(file, one, ("-dt of " + c.written).c_str());
  }
}

// A pipe cannot be repositioned: a line longer than the line buffer is
// read on, not again.
TEST(MsgFileRoundTrip, LongLineFromAPipe) {
  string data(5000, 'q');
  FileContext w;
  w.rc->opts2 = NO_MQMD;
  // All the data goes on one line: the X, a blank, 10000 digits and the line end make 10003
  // characters.
  w.rc->data_width = 5000;
  string file = w.Write(ReadDefaults(), data);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The whole file is written before anything reads the pipe, so it must fit the pipe's own
  // buffer; a much larger one would block here.
  ASSERT_EQ(write(fds[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));
  // Without this the reader, looking for more data lines, would wait for input instead of seeing
  // the end.
  close(fds[1]);
  FileContext r;
  r.Open("");
  // Open is used only to set up the context; its stream is closed and replaced by the pipe.
  OsFileClose(r.rc->in_fp);
  r.rc->in_fp = OsFileFromFd(fds[0], "r", 0, true);
  int end = 0;
  ASSERT_EQ(ReadFileMessage(r.rc, &end), 0) << r.rc->msg_text;
  EXPECT_EQ(r.Data(), data);
  EXPECT_EQ(r.rc->line_buf_size, 16384); // 1024 doubled until the 10003 characters fit
  EXPECT_EQ(r.rc->cur_line, 3);
}

// How the reader takes lines written or edited by hand.
TEST(MsgFileReader, HandEditedLines) {
  MQMD base = ReadDefaults();
  // expect edits a copy of the defaults into the descriptor wanted; being a plain function
  // pointer, it takes only lambdas without captures. Some results are easy to misread: after AID
  // abc, AIX 41 replaces just the first byte and gives Abc, and the two T lines without text add
  // one line feed between them.
  struct Case {
    const char* name;
    string text;
    void (*expect)(MQMD*);
    string data;
  } cases[] = {
      {"no VER line gives Version 2", "A PRI 3\nX 41\n", [](MQMD* md) { md->Priority = 3; }, "A"},
      {"VER 1 gives Version 1", "A VER 1\nX 41\n", [](MQMD* md) { md->Version = 1; }, "A"},
      {"EXP without value keeps -1", "A EXP\nA PRI\nX \n", [](MQMD*) {}, ""},
      {"a value of one blank keeps the default", "A PRI \nX \n", [](MQMD*) {}, ""},
      {"short name padded with blanks", "A RTQ Q1\nX \n",
       [](MQMD* md) { SetText(md->ReplyToQ, "Q1"); }, ""},
      {"string value cut to the field", "A FMT MQSTRINGTOOLONG\nX \n",
       [](MQMD* md) { std::memcpy(md->Format, "MQSTRING", 8); }, ""},
      {"integer read like atoi", "A PRI  +7xyz\nA MSF -2\nA OFF abc\nX \n",
       [](MQMD* md) {
         // Blanks and a sign are accepted and reading stops at the first non-digit, so "  +7xyz"
         // gives 7. "abc" gives 0, which is already the default of Offset and needs no edit here.
         md->Priority = 7;
         md->MsgFlags = -2;
       },
       ""},
      {"short hex value fills the start", "A MSI 4142\nX \n",
       [](MQMD* md) {
         // Two bytes are given for a field of 24; the rest keep their default.
         md->MsgId[0] = 'A';
         md->MsgId[1] = 'B';
       },
       ""},
      {"hex value ends at a non-digit", "A COI 41 42\nX \n",
       [](MQMD* md) { md->CorrelId[0] = 'A'; }, ""},
      {"AID and AIX set one field, the later wins", "A AID abc\nA AIX 41\nX \n",
       [](MQMD* md) { SetText(md->ApplIdentityData, "Abc"); }, ""},
      {"column 2 is not examined", "AxPRI 5\nX \n", [](MQMD* md) { md->Priority = 5; }, ""},
      {"X line with ASCII column", "N\nX 4142   <AB>\n", [](MQMD*) {}, "AB"},
      {"X line ends at its first blank", "N\nX 41 42\n", [](MQMD*) {}, "A"},
      {"X line lower-case digits", "N\nX 0a0B\n", [](MQMD*) {}, "\x0a\x0b"},
      {"X with blanks before the digits", "N\nX    41\n", [](MQMD*) {}, "A"},
      {"unquoted S drops trailing blanks", "N\nS hello   \n", [](MQMD*) {}, "hello"},
      {"quoted S keeps its blanks", "N\nS \"  hi  \"  ignored\n", [](MQMD*) {}, "  hi  "},
      {"S escapes", "N\nS \"a~\"b~~c\"\n", [](MQMD*) {}, "a\"b~c"},
      {"S alone adds nothing", "N\nS \nS\nX 41\n", [](MQMD*) {}, "A"},
      {"T lines", "N\nT abc\nT\nT \nTxyz\n", [](MQMD*) {}, "abc\n\nyz\n"},
      {"N then data", "N\nX 41\n", [](MQMD*) {}, "A"},
      {"comments and empty lines between data lines", "N\nX 41\n* note\n\n\nX 42\n", [](MQMD*) {},
       "AB"},
      {"attributes of two messages without data between", "A PRI 1\n\nA PRI 7\nX 41\n",
       [](MQMD* md) { md->Priority = 7; }, "A"},
      {"CR LF ends, CR alone is kept", "A PRI 2\r\nS ab\r\r\n", [](MQMD* md) { md->Priority = 2; },
       "ab\r"},
      {"last line without line end", "N\nX 41\nX 42", [](MQMD*) {}, "AB"},
  };
  for (const Case& c : cases) {
    FileContext f;
    f.Open("* TROVE Version:9.1.1 Created:x\n\n" + c.text);
    int end = 0;
    ASSERT_EQ(ReadFileMessage(f.rc, &end), 0) << c.name << ": " << f.rc->msg_text;
    // A fresh copy for each case, so one case's edits do not reach the next.
    MQMD want = base;
    c.expect(&want);
    EXPECT_EQ(DescribeDifference(want, *f.rc->cur_msg), "") << c.name;
    EXPECT_EQ(f.Data(), c.data) << c.name;
  }
}

TEST(MsgFileReader, MessagesSeparatedByIndexCommentAndEmptyLines) {
  FileContext f;
  // RecogniseInputFile is not called here: the header line starts with an asterisk and is passed
  // over like a comment.
  f.Open("* TROVE Version:9.1.1 Created:x\n* Qmgr  = QM1\n\n* Index 1\nA PRI 1\nX 41\n\n* Index "
         "2\n* more\n\n"
         "A PRI 2\nS \"B\"\n\n");
  for (int prio = 1; prio <= 2; ++prio) {
    int end = 0;
    ASSERT_EQ(ReadFileMessage(f.rc, &end), 0) << f.rc->msg_text;
    EXPECT_EQ(end, 0);
    EXPECT_EQ(f.rc->cur_msg->Priority, prio);
    EXPECT_EQ(f.Data(), prio == 1 ? "A" : "B");
  }
  int end = 0;
  EXPECT_EQ(ReadFileMessage(f.rc, &end), 0);
  EXPECT_EQ(end, 1);
  EXPECT_EQ(f.rc->cur_line, 13);
}

TEST(MsgFileReader, FileRecognition) {
  struct Case {
    const char* name;
    string text;
    int status;
    int empty;
    bool listing;
  } cases[] = {
      {"own format after blank lines", " \t\r\n\n* TROVE Version:9.1.1\n", 0, 0, false},
      {"older own format", "* VELTRISK Version:1\n", 0, 0, false},
      {"browse listing", "\nAMQSBCG0 - starts here\n", 0, 0, true},
      {"empty file", "", 0, 1, false},
      {"only blank lines", "\n  \n\t\n", 0, 1, false},
      {"anything else", "\nA VER 2\n", 2208, 0, false},
      // NUL bytes are no blanks: a file zeroed by a crash is no empty file
      {"only NUL bytes", string(10000, '\0'), 2208, 0, false},
      {"NUL lines", string("\0\n\0\0\n", 5), 2208, 0, false},
      {"a NUL before the header", string(" \0\n* TROVE Version:9.1.1\n", 26), 2208, 0, false},
  };
  for (const Case& c : cases) {
    FileContext f;
    f.Open(c.text);
    // Starts at a value that no case expects, so the check below fails if the call does not set
    // it.
    int empty = -1;
    EXPECT_EQ(RecogniseInputFile(f.rc, &empty), c.status) << c.name;
    // When the file is refused, only the text is checked; the other results are not looked at.
    if (c.status != 0) {
      EXPECT_STREQ(f.rc->msg_text, "File 'in.trv' does not appear to be a TROVE file") << c.name;
      continue;
    }
    EXPECT_EQ(empty, c.empty) << c.name;
    // A browse listing is accepted too, and is marked by a bit in opts.
    EXPECT_EQ((f.rc->opts & IN_AMQSBCG) != 0, c.listing) << c.name;
    EXPECT_EQ(f.rc->line_len, 0) << c.name; // the recognised line is consumed
  }
}

// A file written on Windows: CR LF line ends, a header with queue manager
// and queue, index lines, a hand-edited string line and text lines.
TEST(MsgFileReader, FileWrittenOnWindows) {
  // The fixture is found from this source file's path, two levels up, so that path must still be
  // valid when the test runs. Binary mode keeps the CRs on every platform.
  std::ifstream in(std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" /
                       "msgfile" / "windows-crlf.trv",
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  FileContext f;
  f.Open(text.str());
  int empty = 0, end = 0;
  ASSERT_EQ(RecogniseInputFile(f.rc, &empty), 0);
  ASSERT_EQ(ReadFileMessage(f.rc, &end), 0) << f.rc->msg_text;
  // Refers to the reader's current message, so it is good only until the next ReadFileMessage.
  const MQMD& md = *f.rc->cur_msg;
  EXPECT_EQ(md.Version, 2);
  EXPECT_EQ(md.Priority, 4);
  EXPECT_EQ(md.PutApplType, 11);
  // The name has 24 characters and is padded with 4 blanks to the 28 of the field.
  EXPECT_EQ(string(md.PutApplName, 28), "C:\\Program Files\\app.exe    ");
  EXPECT_EQ(string(md.ReplyToQMgr, 4), "QM1 ");
  // The last of the 24 bytes, which shows that the hex value was read to its end.
  EXPECT_EQ(md.MsgId[23], 0x40);
  // The CR LF at the end is message data; the line ends of the file itself are not passed on.
  EXPECT_EQ(f.Data(), "Order 42: 3 x \"Widget\" ~ C:\\temp\r\n");
  ASSERT_EQ(ReadFileMessage(f.rc, &end), 0) << f.rc->msg_text;
  EXPECT_EQ(DescribeDifference(ReadDefaults(), *f.rc->cur_msg), "");
  EXPECT_EQ(f.Data(), "line one\nline two\n");
  ASSERT_EQ(ReadFileMessage(f.rc, &end), 0);
  EXPECT_EQ(end, 1);
  EXPECT_EQ(f.rc->cur_line, 41);
}

// Success shows only in the printed text, so the whole output is compared, blanks and empty lines
// included.
TEST(FormatSelfTest, PassesAllThreeLayouts) {
  testing::internal::CaptureStdout();
  RunFileFormatTest();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nRunning file format tests\n-------------------------\n  Testing Hex file\n  Testing "
            "Ascii file\n"
            "  Testing Ascii column file\nAll tests passed\n----------------\n\n");
}

} // namespace
