// The message file writer: the exact lines of every layout, the attribute
// rows and their conditions, the header, the counters and the failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "msgfile_test_support.h"
#include "runtime/format.h"
#include "runtime_test_support.h"
#include "simd_levels.h"

namespace {

using std::string;

// The count makes up the field width: in the expected rows below "REPLY.Q" is 7 characters, so
// Blanks(41) fills the 48 of a queue name.
string Blanks(std::size_t n) { return string(n, ' '); }
// The count is in bytes of the field, not characters of the row: Digits("00", 24) gives the 48 hex
// digits of an empty 24-byte identifier.
string Digits(const string& pair, std::size_t n) {
  string s;
  for (std::size_t i = 0; i < n; ++i)
    s += pair;
  return s;
}

// Several tests compare against these exact values, so a change here has to be carried into their
// expected text. Version 2 brings in the VER row and the group rows. The message id counts 00 to
// 17 in hex, so a byte out of order would show. ReplyToQMgr keeps its default, which the writer
// shows as an empty RTM row.
MQMD SampleDescriptor() {
  MQMD md = MQMD_DEFAULT;
  md.Version = 2;
  md.CodedCharSetId = 1208;
  std::memcpy(md.Format, "MQSTR   ", 8);
  md.Priority = 4;
  md.Persistence = 1;
  for (int i = 0; i < 24; ++i)
    md.MsgId[i] = static_cast<MQBYTE>(i);
  md.BackoutCount = 2;
  SetText(md.ReplyToQ, "REPLY.Q");
  SetText(md.UserIdentifier, "mqm");
  md.AccountingToken[0] = 3;
  // An empty text still fills the field, because SetText lays down blanks first. That is why the
  // expected AIX row holds 32 times 20 and not zeros.
  SetText(md.ApplIdentityData, "");
  md.PutApplType = 6;
  SetText(md.PutApplName, "amqsput");
  // Date and time are eight characters with no terminator, so exactly eight bytes are copied; a
  // strcpy would put its NUL into the next field.
  std::memcpy(md.PutDate, "20250110", 8);
  std::memcpy(md.PutTime, "15231900", 8);
  SetText(md.ApplOriginData, "");
  return md;
}

// One literal holds the whole block, so row order, padding and line ends are all checked together.
// Padding runs to the field width: "mqm" plus 9 blanks is 12, "amqsput" plus 21 is 28. The single
// data byte 'A' comes out as "X 41", and the empty line after it ends the message.
TEST(MsgFileWriter, VersionTwoDescriptorWritesEveryRowInTableOrder) {
  FileContext f;
  string expected =
      "A VER 2\nA RPT 0\nA MST 8\nA EXP -1\nA FDB 0\nA ENC 546\nA CCS 1208\nA FMT MQSTR   \n"
      "A PRI 4\nA PER 1\nA MSI 000102030405060708090A0B0C0D0E0F1011121314151617\n"
      "A COI " +
      Digits("00", 24) + "\nA BOC 2\nA RTQ REPLY.Q" + Blanks(41) + "\nA RTM \n" + "A USR mqm" +
      Blanks(9) + "\nA ACC 03" + Digits("00", 31) + "\nA AIX " + Digits("20", 32) +
      "\nA PAT 6\nA PAN amqsput" + Blanks(21) +
      "\nA PTD 20250110\nA PTT 15231900\nA AOX 20202020\n" + "A GRP " + Digits("00", 24) +
      "\nA MSQ 1\nA OFF 0\nA MSF 0\nA ORL -1\nX 41\n\n";
  EXPECT_EQ(f.Write(SampleDescriptor(), "A"), expected);
}

// The codes of the attribute lines written, in order.
string Codes(const string& block) {
  string codes;
  std::size_t at = 0;
  // A match counts only at the start of a line, so an "A " inside a value is passed over. The test
  // for position 0 has to come first, as block[at - 1] would otherwise reach before the string.
  // For "A RPT 0\nA MST 8\n" the result is "RPT MST ", with a blank after each code.
  while ((at = block.find("A ", at)) != string::npos) {
    if (at == 0 || block[at - 1] == '\n') codes += block.substr(at + 2, 3) + " ";
    at += 2;
  }
  return codes;
}

// Version 1 loses the VER row and the five rows from GRP to ORL. APPLDATA_CHAR leaves the number
// of rows alone and changes two codes in place: AIX becomes AID and AOX becomes AOD. The sample's
// application data is all blanks, which can go out as characters, so the hex fallback of the next
// test doesn't come into play here.
TEST(MsgFileWriter, VersionAndDisplayConditionsChooseTheRows) {
  struct Case {
    const char* name;
    int version;
    std::uint32_t opts;
    const char* codes;
  } cases[] = {
      {"version 1", 1, 0,
       "RPT MST EXP FDB ENC CCS FMT PRI PER MSI COI BOC RTQ RTM USR ACC AIX PAT PAN PTD PTT AOX "},
      {"version 2", 2, 0,
       "VER RPT MST EXP FDB ENC CCS FMT PRI PER MSI COI BOC RTQ RTM USR ACC AIX PAT PAN PTD PTT "
       "AOX GRP MSQ OFF "
       "MSF ORL "},
      {"version 2 with -dc", 2, APPLDATA_CHAR,
       "VER RPT MST EXP FDB ENC CCS FMT PRI PER MSI COI BOC RTQ RTM USR ACC AID PAT PAN PTD PTT "
       "AOD GRP MSQ OFF "
       "MSF ORL "},
  };
  for (const Case& c : cases) {
    FileContext f;
    f.rc->opts = c.opts;
    MQMD md = SampleDescriptor();
    md.Version = c.version;
    EXPECT_EQ(Codes(f.Write(md, "")), c.codes) << c.name;
  }
}

TEST(MsgFileWriter, ValueFormsOfStringAndApplicationDataRows) {
  struct Case {
    const char* name;
    void (*set)(MQMD*);
    std::uint32_t opts;
    string line;
  } cases[] = {
      // A character field goes in hex when its string line would not give
      // it back: a line end, bytes after a NUL, a NUL first in a field that
      // is not all NULs, NUL padding (read back as blanks).
      {"string with bytes after a NUL goes as hex",
       [](MQMD* md) { std::memcpy(md->PutApplName, "app\0xyz", 7); }, 0,
       "A PAX 6170700078797A" + Digits("20", 21) + "\n"},
      {"string starting with NUL goes as hex",
       [](MQMD* md) {
         SetText(md->ReplyToQMgr, "QM1");
         md->ReplyToQMgr[0] = '\0';
       },
       0, "A RMX 004D31" + Digits("20", 45) + "\n"},
      {"string holding a line feed goes as hex",
       [](MQMD* md) { SetText(md->ReplyToQ, "AB\nCDEF"); }, 0,
       "A RQX 41420A43444546" + Digits("20", 41) + "\n"},
      {"string ending in a carriage return goes as hex",
       [](MQMD* md) { std::memcpy(md->PutTime, "1234567\r", 8); }, 0, "A PTX 313233343536370D\n"},
      {"NUL padded format goes as hex", [](MQMD* md) { std::memcpy(md->Format, "MQSTR\0\0\0", 8); },
       0, "A FMX 4D51535452000000\n"},
      {"NULs only, not the default blanks, go as hex",
       [](MQMD* md) { std::memset(md->Format, 0, 8); }, 0, "A FMX 0000000000000000\n"},
      {"NULs only where they are the default stay a string",
       [](MQMD* md) { std::memset(md->UserIdentifier, 0, 12); }, 0, "A USR \n"},
      {"any other byte stays in the string line",
       [](MQMD* md) { SetText(md->UserIdentifier, "\x01\x7f\xff\t~\""); }, 0,
       "A USR \x01\x7f\xff\t~\"" + Blanks(6) + "\n"},
      {"-dc identity data as characters", [](MQMD* md) { SetText(md->ApplIdentityData, "id"); },
       APPLDATA_CHAR, "A AID id" + Blanks(30) + "\n"},
      {"-dc origin data as characters", [](MQMD* md) { SetText(md->ApplOriginData, "ab"); },
       APPLDATA_CHAR, "A AOD ab  \n"},
      // A line end inside would split the line, and NULs would come back as
      // blanks: such values go in hex, which reads back the same.
      {"-dc value holding a line feed goes as hex",
       [](MQMD* md) { SetText(md->ApplOriginData, "a\nb"); }, APPLDATA_CHAR, "A AOX 610A6220\n"},
      {"-dc value with bytes after a NUL goes as hex",
       [](MQMD* md) { std::memcpy(md->ApplOriginData, "a\0b\0", 4); }, APPLDATA_CHAR,
       "A AOX 61006200\n"},
      {"-dc value padded with NULs goes as hex",
       [](MQMD* md) { std::memcpy(md->ApplOriginData, "ab\0\0", 4); }, APPLDATA_CHAR,
       "A AOX 61620000\n"},
      {"-dc value of NULs only stays a string",
       [](MQMD* md) { std::memset(md->ApplOriginData, 0, 4); }, APPLDATA_CHAR, "A AOD \n"},
      {"negative integer", [](MQMD* md) { md->Feedback = -7; }, 0, "A FDB -7\n"},
  };
  for (const Case& c : cases) {
    FileContext f;
    f.rc->opts = c.opts;
    MQMD md = SampleDescriptor();
    c.set(&md);
    string block = f.Write(md, "");
    EXPECT_NE(block.find(string("\n") + c.line), string::npos) << c.name << "\n" << block;
  }
}

// At 26 bytes this is one more than a width of 25, so the last letter is forced onto a second
// line.
string AtoZ() { return "abcdefghijklmnopqrstuvwxyz"; }

// Starts with NUL, so the result must be handled by its length and not as a C string.
string AllBytes() {
  string s;
  for (int i = 0; i < 256; ++i)
    s += static_cast<char>(i);
  return s;
}

// Data lines of each layout, written without descriptor (-dN): "N", the
// lines, the empty line.
TEST(MsgFileWriter, DataLayouts) {
  // Some expected lines follow from arithmetic. The ASCII column starts after room for width + 1
  // pairs: at width 25 a single byte is followed by 2 x 25 = 50 blanks, and at width 10 four bytes
  // are followed by 2 x 7 = 14. A -dp piece at width 10 holds 2 x 10 - 2 = 18 characters, so 20
  // letters split into 18 and 2.
  struct Case {
    const char* name;
    std::uint32_t opts, opts2;
    int width;
    // Kept as a string so that a NUL can be part of the data; the case that begins with one passes
    // its length of 4 explicitly, as the literal would otherwise end at once.
    string data;
    string lines;
  } cases[] = {
      {"empty hex", 0, 0, 25, "", "X \n"},
      {"26 bytes at width 25", 0, 0, 25, AtoZ(),
       "X 6162636465666768696A6B6C6D6E6F707172737475767778"
       "79\nX 7A\n"},
      {"ASCII column stands in one place", FMT_ASCII_COLS, 0, 25, AtoZ(),
       "X 6162636465666768696A6B6C6D6E6F70717273747576777879  <abcdefghijklmnopqrstuvwxy>\n"
       "X 7A" +
           Blanks(50) + "<z>\n"},
      {"ASCII column dots", FMT_ASCII_COLS, 0, 10, string("\0A\x7f\xff", 4),
       "X 00417FFF" + Blanks(14) + "<.A..>\n"},
      {"empty hex with column", FMT_ASCII_COLS, 0, 25, "", "X \n"},
      {"width below 10 counts as 10", 0, 0, 3, "abcdefghijk", "X 6162636465666768696A\nX 6B\n"},
      {"-dA runs", FMT_ASCII_LINES, 0, 25,
       "AB\x01\x02"
       "CD",
       "S \"AB\"\nX 0102\nS \"CD\"\n"},
      {"-dA starts with an S line", FMT_ASCII_LINES, 0, 25, "\x01", "S \nX 01\n"},
      {"-dA quote and tilde are not safe", FMT_ASCII_LINES, 0, 25, "a\"b~c",
       "S \"a\"\nX 22\nS \"b\"\nX 7E\nS \"c\"\n"},
      {"-dA empty", FMT_ASCII_LINES, 0, 25, "", "S \n"},
      {"-dA safe punctuation", FMT_ASCII_LINES, 0, 25, " *'()<>+,-./:=?_;",
       "S \" *'()<>+,-./:=?_\"\nX 3B\n"},
      {"-dp escapes quote and tilde", 0, FMT_PRINTABLE, 25, "He said \"hi\" ~x",
       "S \"He said ~\"hi~\" ~~x\"\n"},
      {"-dp pieces of 2 x width - 2", 0, FMT_PRINTABLE, 10, "abcdefghijklmnopqrst",
       "S \"abcdefghijklmnopqr\"\nS \"st\"\n"},
      {"-dp runs", 0, FMT_PRINTABLE, 25, "a\tb", "S \"a\"\nX 09\nS \"b\"\n"},
      {"-dt CR LF lines", 0, FMT_TEXT, 25, "line1\r\nline2\r\n", "T line1\nT line2\n"},
      {"-dt two line feeds", 0, FMT_TEXT, 25, "\n\n", "T \nT \n"},
      {"-dt empty", 0, FMT_TEXT, 25, "", "T \n"},
      {"-dt LF CR is one line end", 0, FMT_TEXT, 25, "a\n\rb", "T a\nT b\n"},
      {"-dt unprintable run takes line ends", 0, FMT_TEXT, 25, "a\x01\x02\nb",
       "T a\nX 01020A\nT b\n"},
      {"-dt starting unprintable", 0, FMT_TEXT, 25, "\x01z", "T \nX 01\nT z\n"},
      {"-dt text without line end", 0, FMT_TEXT, 25, "ab", "T ab\n"},
  };
  for (const Case& c : cases) {
    FileContext f;
    f.rc->opts = c.opts;
    // NO_MQMD replaces the attribute rows by the single line "N", which leaves the descriptor
    // passed to Write without effect on the expected text.
    f.rc->opts2 = c.opts2 | NO_MQMD;
    f.rc->data_width = c.width;
    EXPECT_EQ(f.Write(ReadDefaults(), c.data), "N\n" + c.lines + "\n") << c.name;
  }
}

// Integer rows as %d writes them, the extremes included.
TEST(MsgFileWriter, IntegerRowsAtTheirExtremes) {
  // INT32_MIN has no positive counterpart in 32 bits, so digits made by negating the value first
  // would go wrong there; 9 and 10 sit on either side of the step from one digit to two.
  for (std::int32_t v : {INT32_MIN, -1, 0, 9, 10, INT32_MAX}) {
    MQMD md = ReadDefaults();
    md.Expiry = v;
    FileContext f;
    EXPECT_NE(f.Write(md, "").find("\nA EXP " + std::to_string(v) + "\n"), string::npos) << v;
  }
}

// The writer's tests of whole outputs, at every vector level.
class MsgFileWriterAtLevel : public AtSimdLevel<> {};
TROVE_AT_EVERY_SIMD_LEVEL(MsgFileWriterAtLevel);

// Hex lines of every width from 10 to 40 bytes over all byte values: the
// digits of long and short runs alike are printf's.
TEST_P(MsgFileWriterAtLevel, HexLinesOfEveryWidthMatchPrintf) {
  const string data = AllBytes();
  for (int width = 10; width <= 40; ++width) {
    string lines;
    for (std::size_t at = 0; at < data.size(); at += static_cast<std::size_t>(width)) {
      lines += "X ";
      for (std::size_t i = at; i < data.size() && i < at + static_cast<std::size_t>(width); ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(data[i]));
        lines += pair;
      }
      lines += "\n";
    }
    FileContext f;
    f.rc->opts2 = NO_MQMD;
    f.rc->data_width = width;
    EXPECT_EQ(f.Write(ReadDefaults(), data), "N\n" + lines + "\n") << width;
  }
}

// The data lines of the hex, -da, -dA and -dp layouts built line by line
// the plain way, to hold the writer's block formatting against.
struct LineModel {
  // Data bytes on a full hex line. String lines take their length from it too, so the model must
  // be given the effective width, with 0 already replaced by the default.
  std::size_t width;
  // Affects hex lines only; string lines show their characters anyway.
  bool columns;

  // Empty data still gives one "X " line, and without a column even if columns is set. Otherwise
  // the data is cut every width bytes, with a shorter last line.
  string HexLines(const string& d) const {
    if (d.empty()) return "X \n";
    string out;
    for (std::size_t at = 0; at < d.size(); at += width) {
      string part = d.substr(at, width);
      out += "X ";
      for (unsigned char c : part) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", c);
        out += pair;
      }
      if (columns) {
        // Two blanks for each missing byte plus two as a gap put "<" in the same place on every
        // line. At width 25 a full line gets 2 x 1 = 2 blanks and a last line of 1 byte gets 2 x
        // 25 = 50.
        out += Blanks(2 * (width + 1 - part.size())) + "<";
        for (unsigned char c : part)
          out += c >= 32 && c <= 126 ? static_cast<char>(c) : '.';
        out += ">";
      }
      out += "\n";
    }
    return out;
  }

  // Pieces are 2 x width - 2 data characters, so that with the two quotes they are as wide as the
  // digits of a full hex line: 18 + 2 = 20 at width 10. The cut is made before escaping, so each
  // escaped character makes its line one longer.
  string StringLines(const string& d) const {
    if (d.empty()) return "S \n";
    string out;
    for (std::size_t at = 0; at < d.size(); at += 2 * width - 2) {
      out += "S \"";
      for (char c : d.substr(at, 2 * width - 2)) {
        // Has an effect only for -dp. The -dA runs can't contain a quote or a tilde, because Safe
        // refuses both and they end up on hex lines.
        if (c == '"' || c == '~') out += '~';
        out += c;
      }
      out += "\"\n";
    }
    return out;
  }

  // Runs of in_string bytes as S lines, the others as X lines; an S line,
  // empty if need be, comes first.
  template <typename In> string Runs(const string& d, In in_string) const {
    string out;
    std::size_t pos = 0;
    // Takes the longest run of one kind from pos and moves pos behind it, so the calls must follow
    // the order of the output. The result may be empty, which the first call below relies on.
    auto run = [&](bool in) {
      std::size_t end = pos;
      while (end < d.size() && in_string(static_cast<unsigned char>(d[end])) == in)
        ++end;
      string r = d.substr(pos, end - pos);
      pos = end;
      return r;
    };
    out += StringLines(run(true));
    // Whenever the loop is entered, the byte at pos has just ended a string run, so the hex run
    // takes at least one byte and the loop must finish.
    while (pos < d.size()) {
      out += HexLines(run(false));
      // Without this test, data that ends in a hex run would get an extra empty S line. "\x01z"
      // gives "S ", "X 01" and "S \"z\"", while "\x01" alone stops after "X 01".
      if (pos < d.size()) out += StringLines(run(true));
    }
    return out;
  }
};

bool Safe(unsigned char c) {
  // The test for 0 is needed because strchr also finds the terminator, which would make NUL a safe
  // character.
  return std::isalnum(c) != 0 || (c != 0 && std::strchr(" *'()<>+,-./:=?_", c) != nullptr);
}
// Unlike Safe this lets quote and tilde through, which is why StringLines has to escape them.
bool Printable(unsigned char c) { return c >= 32 && c <= 126; }

// Data of n bytes: random bytes, runs of chosen lengths between the two
// kinds of each layout, and the bytes that need escapes.
string Pattern(int kind, std::size_t n, std::mt19937* rng) {
  string d(n, '\0');
  std::size_t run_left = 0;
  bool safe = false;
  for (std::size_t i = 0; i < n; ++i) {
    // One number is drawn per byte whatever the kind, and the generator is shared by all cases.
    // The data of a case therefore depends on the cases before it, so running one case alone gives
    // it other data.
    unsigned r = (*rng)();
    switch (kind) {
    case 0:
      d[i] = static_cast<char>(r);
      break;
    case 1: // runs of 1 to 20 bytes, either kind, around the short form's 16
      // The flag is flipped as each run starts, so the first run is of safe bytes and the kinds
      // alternate from there. A draw of 25 gives a run of 1 + 5 = 6 bytes.
      if (run_left == 0) run_left = 1 + r % 20, safe = !safe;
      // The second set is unsafe for -dA, but three of its bytes (semicolon, quote and tilde) are
      // printable. For -dp the same data therefore breaks into runs at other places, with escapes
      // among them.
      d[i] = safe ? "aZ9 _?"[r % 6] : "\x01\xff;\"~\x80"[r % 6];
      --run_left;
      break;
    case 2:
      d[i] = "\"~ab\x01\n;"[r % 7];
      break;
    default:
      // 32 + r % 95 covers 32 to 126, exactly the bytes Printable accepts, so -dp gets one
      // unbroken run and must cut it by length alone.
      d[i] = static_cast<char>(32 + r % 95);
      break;
    }
  }
  return d;
}

// Every layout against the model: the widths that give short and long
// lines, lengths around 16, the line widths, the 1 KB piece, the 4 KB
// chunk and the 32 KB block, whose ends the lines cross at many places.
TEST_P(MsgFileWriterAtLevel, LayoutsMatchALineByLineModel) {
  struct Layout {
    const char* name;
    std::uint32_t opts, opts2;
  } layouts[] = {{"hex", 0, 0},
                 {"-da", FMT_ASCII_COLS, 0},
                 {"-dA", FMT_ASCII_LINES, 0},
                 {"-dA -da", FMT_ASCII_LINES | FMT_ASCII_COLS, 0},
                 {"-dp", 0, FMT_PRINTABLE},
                 {"-dp -da", FMT_ASCII_COLS, FMT_PRINTABLE}};
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 70; ++n)
    lengths.push_back(n);
  for (std::size_t n : {1023, 1024, 1025, 4095, 4096, 4097, 8191, 8193, 32767, 32768, 32769, 50001})
    lengths.push_back(n);
  std::mt19937 rng(7);
  for (int width : {0, 10, 15, 16, 17, 25, 33, 600})
    for (const Layout& l : layouts)
      for (int kind = 0; kind < 4; ++kind)
        for (std::size_t n : lengths) {
          string data = Pattern(kind, n, &rng);
          LineModel m{width <= 0 ? 25u : static_cast<std::size_t>(width),
                      (l.opts & FMT_ASCII_COLS) != 0};
          string lines = (l.opts & FMT_ASCII_LINES)  ? m.Runs(data, Safe)
                         : (l.opts2 & FMT_PRINTABLE) ? m.Runs(data, Printable)
                                                     : m.HexLines(data);
          FileContext f;
          f.rc->opts = l.opts;
          f.rc->opts2 = l.opts2 | NO_MQMD;
          f.rc->data_width = width;
          int status = -1;
          string written = f.Write(ReadDefaults(), data, &status);
          ASSERT_EQ(status, 0);
          ASSERT_EQ(written, "N\n" + lines + "\n")
              << l.name << " width " << width << " kind " << kind << " length " << n;
        }
}

// A copy of the bytes that ends where an unreadable page begins: a read
// past the data faults instead of passing unseen.
class BytesBeforeAGuardPage {
public:
  explicit BytesBeforeAGuardPage(const string& data) {
    auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    size_ = (data.size() + page - 1) / page * page + page;
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    base_ = static_cast<char*>(p);
    EXPECT_EQ(mprotect(base_ + size_ - page, page, PROT_NONE), 0);
    bytes_ = base_ + size_ - page - data.size();
    std::memcpy(bytes_, data.data(), data.size());
  }
  ~BytesBeforeAGuardPage() { munmap(base_, size_); }
  BytesBeforeAGuardPage(const BytesBeforeAGuardPage&) = delete;
  BytesBeforeAGuardPage& operator=(const BytesBeforeAGuardPage&) = delete;
  char* bytes() const { return bytes_; }

private:
  char* base_ = nullptr;
  char* bytes_ = nullptr;
  std::size_t size_ = 0;
};

// Widths around the hex kernel's 32-byte step, where its reads and stores
// run furthest past a line, over lengths that end lines at the data's end
// (just before an unreadable page) and at the block's.
TEST_P(MsgFileWriterAtLevel, HexLinesAroundTheKernelStepMatchTheModel) {
  std::mt19937 rng(11);
  for (int width : {31, 32, 33, 63, 64, 65, 96})
    for (std::size_t n : {0,   1,   31,   32,   33,    63,    64,    65,    95,    96,    97,   127,
                          128, 129, 1000, 1024, 16383, 16384, 32767, 32768, 32769, 65536, 65537}) {
      string data = Pattern(0, n, &rng);
      BytesBeforeAGuardPage guarded(data);
      LineModel m{static_cast<std::size_t>(width), false};
      FileContext f;
      f.rc->opts2 = NO_MQMD;
      f.rc->data_width = width;
      *f.rc->cur_msg = ReadDefaults();
      f.rc->msg_data = guarded.bytes();
      f.rc->msg_len = static_cast<int>(n);
      string written = f.Capture([&] { EXPECT_EQ(WriteFileMessage(f.rc), 0); });
      ASSERT_EQ(written, "N\n" + m.HexLines(data) + "\n") << "width " << width << " length " << n;
    }
}

TEST_P(MsgFileWriterAtLevel, AllByteValuesInAsciiLinesKeepQuoteAndTildeOutOfStrings) {
  FileContext f;
  f.rc->opts = FMT_ASCII_LINES;
  f.rc->opts2 = NO_MQMD;
  string block = f.Write(ReadDefaults(), AllBytes());
  EXPECT_EQ(block.substr(0, 5), "N\nS \n");
  std::size_t at = 0;
  while ((at = block.find("\nS \"", at)) != string::npos) {
    std::size_t end = block.find('\n', at + 1);
    string inner = block.substr(at + 4, end - at - 5);
    EXPECT_EQ(inner.find_first_of("\"~"), string::npos) << inner;
    at = end;
  }
}

// The attribute lines of a message are kept for the next one: every byte
// of the descriptor changed in turn (to a neighbouring value, a line feed
// and a NUL, which move string fields to their hex form and back), with
// -dc switched on and off, must give the lines a fresh writer gives.
TEST(MsgFileWriter, AttributeLinesOfTheMessageBeforeServeOnlyItsUnchangedFields) {
  FileContext kept;
  const MQMD base = SampleDescriptor();
  int step = 0;
  for (std::size_t at = 0; at < sizeof(MQMD); ++at)
    for (unsigned char value :
         {static_cast<unsigned char>(reinterpret_cast<const unsigned char*>(&base)[at] ^ 1),
          static_cast<unsigned char>('\n'), static_cast<unsigned char>(0)}) {
      MQMD md = base;
      reinterpret_cast<unsigned char*>(&md)[at] = value;
      std::uint32_t opts = (step++ / 7) % 2 != 0 ? APPLDATA_CHAR : 0;
      kept.rc->opts = opts;
      FileContext fresh;
      fresh.rc->opts = opts;
      ASSERT_EQ(kept.Write(md, "x"), fresh.Write(md, "x"))
          << "byte " << at << " set to " << int{value} << ", -dc " << (opts != 0);
    }
}

// The sample holds a NUL and a line feed, the two bytes that would cut or split it if it were
// handled as text. With NO_MQMD not even the "N" line is written, so the block is the data and one
// line feed.
TEST(MsgFileWriter, RawDataFollowsTheAttributesUnchanged) {
  FileContext f;
  f.rc->opts2 = FMT_RAW | NO_MQMD;
  string raw("\0\x01\nab", 5);
  EXPECT_EQ(f.Write(ReadDefaults(), raw), raw + "\n");
  f.rc->opts2 = FMT_RAW;
  string block = f.Write(SampleDescriptor(), raw);
  EXPECT_EQ(block.substr(0, 8), "A VER 2\n");
  // The tail is the last attribute row of 9 characters, the 5 raw bytes and the closing line feed,
  // 15 in all; nothing marks where the data begins.
  EXPECT_EQ(block.substr(block.size() - 15), "A ORL -1\n" + raw + "\n");
}

TEST(MsgFileWriter, IndexLineComesFirst) {
  FileContext f;
  f.rc->opts = MSG_INDEX;
  f.rc->opts2 = NO_MQMD;
  // The index shown is the count of messages selected, so it is set here while msgs_written is
  // still 0.
  f.rc->msgs_selected = 3;
  EXPECT_EQ(f.Write(ReadDefaults(), "A"), "* Index 3\nN\nX 41\n\n");
}

TEST(MsgFileWriter, CountersOfWrittenNullAndCountedMessages) {
  struct Case {
    const char* name;
    int out_null;
    std::uint32_t opts2;
    int file_msgs;
  } cases[] = {{"file", 0, 0, 1}, {"null output", 1, 0, 0}, {"count display", 0, COUNT, 0}};
  // With null output or a count display nothing reaches the stream, yet the message still counts
  // as written and for the destination. Only out_file_msgs and out_dirty tell the cases apart. The
  // byte counters hold the 5 data bytes of "hello", not the length of the lines made from them.
  for (const Case& c : cases) {
    FileContext f;
    f.rc->out_null = c.out_null;
    f.rc->opts2 = c.opts2;
    string written = f.Write(SampleDescriptor(), "hello");
    EXPECT_EQ(written.empty(), c.file_msgs == 0) << c.name;
    EXPECT_EQ(f.rc->msgs_written, 1) << c.name;
    EXPECT_EQ(f.rc->bytes_written, 5u) << c.name;
    EXPECT_EQ(f.rc->dest_count, 1) << c.name;
    EXPECT_EQ(f.rc->dest_bytes, 5u) << c.name;
    EXPECT_EQ(f.rc->out_file_msgs, c.file_msgs) << c.name;
    EXPECT_EQ(f.rc->out_dirty, c.file_msgs) << c.name;
  }
}

TEST(MsgFileWriter, TimeOnQueueShowsTheAge) {
  FileContext f;
  f.rc->opts = SHOW_TIME_ON_Q;
  f.rc->msg_number = 7;
  MQMD md = SampleDescriptor();
  // The clock is set relative to the put time, so the result doesn't depend on when the test runs:
  // 3661 seconds are 3600 + 60 + 1, one of each unit.
  f.rc->now = PutTimeUtc(md.PutDate, md.PutTime) + 3661;
  string id = "000102030405060708090A0B0C0D0E0F1011121314151617";
  EXPECT_EQ(f.Write(md, "abc"),
            "    7. MsgId:" + id + "\n" + Blanks(13) + "1 hour 1 minute 1 second\n\n");
  EXPECT_EQ(f.rc->msgs_written, 1);
  EXPECT_EQ(f.rc->out_file_msgs, 0);
  // A blank date can't be turned into a time, so the age becomes "Unknown" while the line with the
  // message id stays the same.
  std::memset(md.PutDate, ' ', 8);
  EXPECT_EQ(f.Write(md, "abc"), "    7. MsgId:" + id + "\n" + Blanks(13) + "Unknown\n\n");
}

TEST(MsgFileWriter, HeaderBlock) {
  FileContext f;
  queue_handle queue{};
  std::memcpy(queue.queue_name, "SOURCE.Q", 8);
  std::strcpy(f.rc->qm[0].qmgr_name, "QM1");
  string first = f.Header(&queue);
  const string prefix = "* TROVE Version:9.1.1 Created:";
  ASSERT_EQ(first.compare(0, prefix.size(), prefix), 0) << first;
  std::tm when{};
  const char* rest = strptime(first.c_str() + prefix.size(), "%a %b %e %H:%M:%S %Y", &when);
  ASSERT_NE(rest, nullptr) << first; // the creation time in ctime's form
  const string check = "* Check = XXH3-64, the file ends with an End line\n";
  EXPECT_EQ(string(rest), "\n* Qmgr  = QM1\n* Queue = SOURCE.Q\n" + check + "\n");
  // Later files of the run keep the first file's creation time: a clock
  // read again would now show another hour.
  ScopedEnv zone("TZ", "XYZ+05");
  string from_file = f.Header(nullptr);
  const string created = first.substr(0, first.find('\n') + 1);
  EXPECT_EQ(from_file, created + check + "\n");
  f.rc->qm[0].qmgr_name[0] = '\0';
  EXPECT_EQ(f.Header(&queue), created + "* Queue = SOURCE.Q\n" + check + "\n");
  // A file of a series says which part it is: the generic unload's first
  // file is part 1 before it is counted.
  f.rc->opts |= OUT_FILE_INSERTS;
  for (int written : {0, 1, 2, 17}) {
    f.rc->files_written = written;
    EXPECT_EQ(f.Header(nullptr),
              created + check + "* Part  = " + std::to_string(written == 0 ? 1 : written) + "\n\n");
  }
  // Listings, summaries, raw data and counts are no message files: no marks.
  f.rc->opts &= ~OUT_FILE_INSERTS;
  for (std::uint32_t kind : {SHOW_TIME_ON_Q, SUMMARY}) {
    f.rc->opts |= kind;
    EXPECT_EQ(f.Header(nullptr), created + "\n") << kind;
    f.rc->opts &= ~kind;
  }
  for (std::uint32_t kind : {FMT_RAW, COUNT}) {
    f.rc->opts2 = kind;
    EXPECT_EQ(f.Header(nullptr), created + "\n") << kind;
  }
  f.rc->opts2 = NO_HEADER;
  EXPECT_EQ(f.Header(&queue), "");
}

// /dev/full with a buffer of one byte fails every write at once with ENOSPC.
struct FullDevice {
  os_file* fp = OsFileOpen("/dev/full", "w", 1);
  FullDevice() = default;
  FullDevice(const FullDevice&) = delete;
  FullDevice& operator=(const FullDevice&) = delete;
  ~FullDevice() { OsFileClose(fp); }
};

TEST(MsgFileWriter, WriteFailuresLeaveTheirTextAndCountNothing) {
  struct Case {
    const char* name;
    std::uint32_t opts, opts2;
    int status;
    const char* text;
  } cases[] = {
      {"hex line", 0, 0, 2102, "Can not write to file 'out.trv'"},
      {"string line", 0, FMT_PRINTABLE, 2102, "Can not write to file 'out.trv' RC(28)"},
      {"text line", 0, FMT_TEXT, 2102, "Can not write to file 'out.trv' RC(28)"},
      {"raw data", 0, FMT_RAW | NO_MQMD, 2102, "Can not write to file 'out.trv' RC(28)"},
  };
  for (const Case& c : cases) {
    FullDevice full;
    ASSERT_NE(full.fp, nullptr);
    FileContext f;
    f.rc->opts = c.opts;
    f.rc->opts2 = c.opts2;
    // Set by hand and followed by a direct call, because the Write helper would replace out_fp
    // with its memory stream.
    f.rc->out_fp = full.fp;
    f.rc->msg_data = const_cast<char*>("abc");
    f.rc->msg_len = 3;
    EXPECT_EQ(WriteFileMessage(f.rc), c.status) << c.name;
    // The text depends on the kind of line: hex lines give no reason code, while string, text and
    // raw output add the errno, 28 for ENOSPC on Linux.
    EXPECT_STREQ(f.rc->msg_text, c.text) << c.name;
    EXPECT_EQ(f.rc->msgs_written, 0) << c.name;
    EXPECT_EQ(f.rc->out_file_msgs, 0) << c.name;
  }
}

// The last flush's failure is charged to the last data line: its kind
// chooses the text, whichever form of line it took.
TEST(MsgFileWriter, FailureTextOfAlternatingRunsFollowsTheLastLine) {
  struct Case {
    const char* name;
    std::uint32_t opts, opts2;
    string data;
    const char* text;
  } cases[] = {
      {"-dA ending in hex", FMT_ASCII_LINES, 0, "ab\x01", "Can not write to file 'out.trv'"},
      // Runs of 16 bytes at the end: short lines of the fast form.
      {"-dA ending in a string", FMT_ASCII_LINES, 0, "\x01" + string(16, 'a'),
       "Can not write to file 'out.trv' RC(28)"},
      {"-dA all hex", FMT_ASCII_LINES, 0, string(16, '\x03'), "Can not write to file 'out.trv'"},
      {"-dp ending in hex", 0, FMT_PRINTABLE, "a\"b\x01", "Can not write to file 'out.trv'"},
      {"-dp ending in a string", 0, FMT_PRINTABLE, "\x01" + string("a~b"),
       "Can not write to file 'out.trv' RC(28)"},
      {"-dA empty", FMT_ASCII_LINES, 0, "", "Can not write to file 'out.trv' RC(28)"},
  };
  for (const Case& c : cases) {
    FullDevice full;
    ASSERT_NE(full.fp, nullptr);
    FileContext f;
    // Each case keeps the descriptor out, so the data lines alone decide which of the two texts
    // appears. An empty -dA message counts as ending in a string, because its only line is the
    // empty S line.
    f.rc->opts = c.opts;
    f.rc->opts2 = c.opts2 | NO_MQMD;
    f.rc->out_fp = full.fp;
    f.rc->msg_data = const_cast<char*>(c.data.data());
    f.rc->msg_len = static_cast<int>(c.data.size());
    EXPECT_EQ(WriteFileMessage(f.rc), 2102) << c.name;
    EXPECT_STREQ(f.rc->msg_text, c.text) << c.name;
  }
}

TEST(MsgFileWriter, HeaderAndTimeOnQueueFailures) {
  FullDevice full;
  ASSERT_NE(full.fp, nullptr);
  FileContext f;
  f.rc->out_fp = full.fp;
  EXPECT_EQ(WriteFileHeader(f.rc, nullptr), 2102);
  EXPECT_STREQ(f.rc->msg_text, "Can not write to file 'out.trv'");

  f.rc->opts = SHOW_TIME_ON_Q;
  f.rc->msg_len = 0;
  // Capture has to start before the call, since a failed time-on-queue display reports on standard
  // output itself; the other failures here leave their text in msg_text for the caller.
  testing::internal::CaptureStdout();
  EXPECT_EQ(WriteFileMessage(f.rc), 2208);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error writing to file 'out.trv'\n");
  EXPECT_EQ(f.rc->msgs_written, 0);
  // The destination counter has already moved when this display fails, while msgs_written stays at
  // 0.
  EXPECT_EQ(f.rc->dest_count, 1);
}

} // namespace
