// File-to-file transfers as users run them: recognition of the input,
// series of input and output files, header stripping, selection, the
// overwrite question, the summary and the count display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

using e2e::Describe;
using e2e::ReadFile;
using e2e::run_result;
using e2e::WriteFile;

// An exit status keeps only the low eight bits, so a run that ends with 2208 is seen here as 160
// (2208 - 8 * 256).
constexpr int kFileError = 2208 & 0xFF;

// The arguments are taken by value, so putting the program's path in front leaves the caller's
// vector as it was.
run_result Trove(std::vector<std::string> args, e2e::run_options opt = {}) {
  args.insert(args.begin(), e2e::TroveBin());
  return e2e::Run(args, opt);
}

// One message block of the own format.
std::string Block(const std::string& format, const std::string& hex) {
  // The format goes in as given, so callers pad it to eight characters themselves. The empty line
  // at the end closes the block, which lets blocks simply be joined.
  return "A FMT " + format + "\nA PTD 20240101\nA PTT 10000000\nX " + hex + "\n\n";
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  // The byte has to be unsigned: a negative char would give a negative index after the shift. 'h'
  // is 0x68 and becomes "68".
  for (unsigned char c : bytes) hex += {kDigits[c >> 4], kDigits[c & 15]};
  return hex;
}

std::string Le32(int v) {
  // Least significant byte first, whatever the machine: 2053 is 0x0805 and becomes 05 08 00 00.
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[i] = static_cast<char>((static_cast<unsigned>(v) >> (8 * i)) & 0xFF);
  return s;
}

// The text must not be longer than n, because the subtraction is unsigned and would wrap to a huge
// length.
std::string Padded(const std::string& s, std::size_t n) {
  return s + std::string(n - s.size(), ' ');
}

// A dead-letter header (native encoding) for a message once sent to
// PAYROLL on QM1, with reason 2053.
std::string DeadLetterHeader() {
  // The widths add up to 172 bytes, which the stripping test asserts before it cuts the header.
  // The date and time at the end differ from those in Block, so a test can tell which of the two a
  // written message carries.
  return "DLH " + Le32(1) + Le32(2053) + Padded("PAYROLL", 48) + Padded("QM1", 48) + Le32(546) +
         Le32(819) + "MQSTR   " + Le32(6) + Padded("SENDER", 28) + "20250110" + "15231900";
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each test runs on a fresh fixture. Inside one test the files stay between runs, so a run that
// reuses an output name passes -F, since -f stops at an existing file.
class Transfer : public ::testing::Test {
protected:
  e2e::temp_dir dir;
  std::string File(const std::string& name) { return dir.File(name); }
  // Three messages: "hello", "ABC" and 30 bytes of 'z'.
  std::string ThreeMessages() {
    // The three lengths differ and add up to 5 + 3 + 30 = 38 bytes, the total that several tests
    // look for.
    return "* TROVE Version:9.1.1 Created:Fri Jan 10 15:23:19 2025\n\n" +
           Block("MQSTR   ", Hex("hello")) + Block("MQSTR   ", "414243") +
           Block("MQSTR   ", Hex(std::string(30, 'z')));
  }
};

TEST_F(Transfer, FileToFileKeepsEveryMessage) {
  WriteFile(File("in.trv"), "\n  \t\n" + ThreeMessages()); // blank lines before the header
  run_result r = Trove({"-f", File("in.trv"), "-f", File("out.trv")});
  ASSERT_EQ(r.status, 0) << Describe(r);
  // The two literals join into one string, so the Written line has to follow the Read line
  // directly, with the same totals.
  EXPECT_NE(r.err.find("Read    - Files:   1  Messages:      3  Bytes:          38\n"
                       "Written - Files:   1  Messages:      3  Bytes:          38\n"),
            std::string::npos)
      << Describe(r);
  std::string out = ReadFile(File("out.trv"));
  // A search backwards from position 0 can match only at the start, so this checks that the file
  // begins with the header.
  EXPECT_EQ(out.rfind("* TROVE Version:9.1.1 Created:", 0), 0u);
  EXPECT_NE(out.find("X 68656C6C6F\n"), std::string::npos);
  EXPECT_EQ(Count(out, "A FMT MQSTR   \n"), 3);

  // The output is fed back in, to show that it is valid input and that a second pass changes
  // nothing in the messages.
  run_result back = Trove({"-f", File("out.trv"), "-f", File("again.trv")});
  ASSERT_EQ(back.status, 0) << Describe(back);
  std::string again = ReadFile(File("again.trv"));
  // Alike but for the creation time on the header line.
  EXPECT_EQ(again.substr(again.find('\n')), out.substr(out.find('\n')));
}

TEST_F(Transfer, InputRecognition) {
  const struct {
    const char* what;
    std::string text;
    int status;
    const char* err;
  } cases[] = {
      {"empty file", "", 0, "Messages:      0"},
      {"header only", "* TROVE Version:9.1.1\n\n", 0, "Messages:      0"},
      {"other text", "\n\nsomething else\n", kFileError, "' does not appear to be a TROVE file\n"},
  };
  for (const auto& c : cases) {
    WriteFile(File("in.trv"), c.text);
    // -F, as the cases share one output name.
    run_result r = Trove({"-f", File("in.trv"), "-F", File("out.trv")});
    EXPECT_EQ(r.status, c.status) << c.what << Describe(r);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << Describe(r);
  }
}

TEST_F(Transfer, InputSeriesEndsAtTheFirstMissingFile) {
  WriteFile(File("in1"), ThreeMessages());
  // A bare "* TROVE" line is enough of a header. This file adds one message of one byte.
  WriteFile(File("in2"), "* TROVE\n\n" + Block("MQSTR   ", "41"));
  WriteFile(File("in4"), ThreeMessages()); // after the gap: never read
  run_result r = Trove({"-f", File("in%n"), "-f", File("out.trv")});
  ASSERT_EQ(r.status, 0) << Describe(r);
  // Two files give 3 + 1 messages and 38 + 1 bytes. Had in4 been read too, the line would show 3
  // files, 7 messages and 77 bytes.
  EXPECT_NE(r.err.find("Read    - Files:   2  Messages:      4  Bytes:          39\n"),
            std::string::npos)
      << Describe(r);

  // A gap ends a series quietly only after a file was read. When the very first name, none1, is
  // missing, the run fails.
  run_result missing = Trove({"-f", File("none%n"), "-f", File("x.trv")});
  EXPECT_EQ(missing.status, kFileError) << Describe(missing);
  EXPECT_NE(missing.err.find("Can not open input file '" + File("none1") + "'\n"),
            std::string::npos);
}

TEST_F(Transfer, EachMessageOfANumberedOutputGetsItsOwnFile) {
  WriteFile(File("in.trv"), ThreeMessages());
  run_result r = Trove({"-f", File("in.trv"), "-f", File("part%o.trv")});
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_NE(r.err.find("Written - Files:   3  Messages:      3"), std::string::npos) << Describe(r);
  for (const char* name : {"part1.trv", "part2.trv", "part3.trv"}) {
    std::string text = ReadFile(File(name));
    // The header is repeated in each part, so that a part can be read by itself.
    EXPECT_EQ(text.rfind("* TROVE Version:", 0), 0u) << name;
    EXPECT_EQ(Count(text, "A FMT "), 1) << name;
  }
  // With one input file %N stays 1: the second output file would replace
  // the first, so the run stops instead.
  r = Trove({"-f", File("in.trv"), "-F", File("same%N.trv")});
  EXPECT_EQ(r.status, kFileError) << Describe(r);
  EXPECT_NE(r.err.find("Duplicate output file '" + File("same00001.trv") + "'"), std::string::npos);
  // The run stopped before the second message could replace the file, so the first one, "hello",
  // is still there.
  EXPECT_NE(ReadFile(File("same00001.trv")).find("X 68656C6C6F\n"), std::string::npos);
}

TEST_F(Transfer, StripsWholeHeadersOnlyAndSelectsByDeadLetterFields) {
  std::string dlh = DeadLetterHeader();
  ASSERT_EQ(dlh.size(), 172u);
  // One whole header with data behind it, one header cut off at 100 bytes, and one message without
  // a header.
  WriteFile(File("dlq.trv"), "* TROVE\n\n" + Block("MQDEAD  ", Hex(dlh + "payload")) +
                                 Block("MQDEAD  ", Hex(dlh.substr(0, 100))) +
                                 Block("MQSTR   ", Hex("plain")));
  run_result r = Trove({"-h", "-f", File("dlq.trv"), "-f", File("out.trv")});
  ASSERT_EQ(r.status, 0) << Describe(r);
  std::string out = ReadFile(File("out.trv"));
  // The stripped header's date and time replace the 20240101 and 10000000 of the block.
  EXPECT_NE(out.find("A PTD 20250110\nA PTT 15231900\n"), std::string::npos) << out;
  EXPECT_NE(out.find("X " + Hex("payload") + "\n"), std::string::npos);
  EXPECT_EQ(Count(out, "A FMT MQDEAD  \n"), 1); // the short one stays as it was
  // 7 bytes of "payload", the 100 bytes left unstripped and 5 of "plain" make 112.
  EXPECT_NE(r.err.find("Written - Files:   1  Messages:      3  Bytes:         112\n"),
            std::string::npos)
      << Describe(r);

  const struct {
    std::vector<std::string> args;
    const char* written;
  } selections[] = {
      {{"-Gr:2053"}, "Messages:      1"},   {{"-Gr:2053", "-Gi:"}, "Messages:      2"},
      {{"-Gt:*/PAY*"}, "Messages:      1"}, {{"-Gt:QM2/PAY*"}, "Messages:      0"},
      {{"-Gt:PAY*"}, "Messages:      0"}, // an empty queue manager mask wants an empty name
  };
  for (const auto& s : selections) {
    std::vector<std::string> args = s.args;
    args.insert(args.end(), {"-f", File("dlq.trv"), "-F", File("sel.trv")});
    run_result sel = Trove(args);
    EXPECT_EQ(sel.status, 0) << Describe(sel);
    // The Read line has a message count as well, so the search for the expected count starts at
    // the Written line.
    auto at = sel.err.find("Written - ");
    ASSERT_NE(at, std::string::npos) << Describe(sel);
    EXPECT_NE(sel.err.find(s.written, at), std::string::npos) << s.args[0] << Describe(sel);
  }
}

TEST_F(Transfer, RangeEndsTheRunAndDataWidthIsAtLeastTen) {
  WriteFile(File("in.trv"), ThreeMessages());
  run_result r = Trove({"-r", "2", "-dw5", "-f", File("in.trv"), "-f", File("out.trv")});
  ASSERT_EQ(r.status, 0) << Describe(r);
  // Two messages read, not three: the run ends once the range is used up. Message 1 is read but
  // not written.
  EXPECT_NE(r.err.find("Read    - Files:   1  Messages:      2"), std::string::npos) << Describe(r);
  std::string out = ReadFile(File("out.trv"));
  EXPECT_EQ(Count(out, "A FMT "), 1);
  EXPECT_NE(out.find("X 414243\n"), std::string::npos) << out;

  r = Trove({"-dw5", "-f", File("in.trv"), "-F", File("wide.trv")});
  ASSERT_EQ(r.status, 0) << Describe(r);
  // The line break right after ten bytes proves the width: a width of 5 would break the line
  // earlier, and an unsplit line would go on to 30.
  EXPECT_NE(ReadFile(File("wide.trv")).find("X " + Hex(std::string(10, 'z')) + "\n"),
            std::string::npos);
}

TEST_F(Transfer, ExistingOutputFileAndTheOverwriteQuestion) {
  WriteFile(File("in.trv"), ThreeMessages());
  WriteFile(File("out.trv"), "keep\n");
  run_result r = Trove({"-f", File("in.trv"), "-f", File("out.trv")});
  EXPECT_EQ(r.status, kFileError) << Describe(r);
  EXPECT_NE(r.err.find("File '" + File("out.trv") + "' already exists.\n"), std::string::npos);
  // The refused run must leave the old content untouched.
  EXPECT_EQ(ReadFile(File("out.trv")), "keep\n");

  e2e::run_options typed;
  typed.in = e2e::stdin_kind::terminal;
  // "what" is no valid answer, so the question comes a second time and "yes" settles it. Hence the
  // count of two below.
  typed.input = "what\nyes\n";
  r = Trove({"-f", File("in.trv"), "-f", File("out.trv")}, typed);
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(Count(r.err, "' exists - overwrite (y)es/(n)o/(a)ll ?\n"), 2) << Describe(r);
  EXPECT_EQ(Count(ReadFile(File("out.trv")), "A FMT "), 3);
}

TEST_F(Transfer, SummaryAndCounts) {
  WriteFile(File("in.trv"), ThreeMessages());
  run_result r = Trove({"-ds", "-f", File("in.trv")});
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_NE(r.err.find("\nMessage Ages\n============\n"), std::string::npos) << Describe(r);
  EXPECT_NE(r.err.find("Smallest Message : 3 bytes \n"), std::string::npos) << Describe(r);
  EXPECT_NE(r.err.find("Biggest  Message : 30 bytes \n"), std::string::npos);
  // All three messages are counted in the first of the eight columns.
  EXPECT_NE(r.err.find("     3      0      0      0      0      0      0      0 \n"),
            std::string::npos);

  r = Trove({"-dk", "-f", File("in.trv")});
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_NE(r.err.find("Counted -             Messages:      3  Bytes:          38\n"),
            std::string::npos)
      << Describe(r);

  r = Trove({"-dK", "-f", File("in.trv")});
  ASSERT_EQ(r.status, 0) << Describe(r);
  // The whole of standard output is compared: the bare number, without even a line end, so that a
  // script can use it directly.
  EXPECT_EQ(r.out, "3");
}

TEST_F(Transfer, DelimitedInputFromAConsoleIsCountedAndConfirmedFirst) {
  // The line ends are delimiters and not data, so the messages hold 3 + 3 + 5 = 11 bytes. Totals
  // that also included the counting pass would show 6 messages and 22 bytes.
  WriteFile(File("lines.txt"), "one\ntwo\nthree\n");
  e2e::run_options typed;
  typed.in = e2e::stdin_kind::terminal;
  const struct {
    const char* answer;
    int written; // -1: nothing transferred
  } cases[] = {{"y\n", 3}, {"n\n", -1}};
  for (const auto& c : cases) {
    typed.input = c.answer;
    run_result r = Trove({"-nn", "-Cd", "-f", File("lines.txt"), "-F", File("out.trv")}, typed);
    // Answering no is not an error: both answers end with status 0, and the count and the question
    // appear in both runs.
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_NE(r.err.find(": 3 messages found"), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find("Do you want to continue? (y/n)"), std::string::npos);
    if (c.written < 0) {
      EXPECT_EQ(r.err.find("Written - "), std::string::npos) << Describe(r);
      continue;
    }
    // The confirmed pass reads the file once more, from its start.
    EXPECT_NE(r.err.find("Read    - Files:   1  Messages:      3  Bytes:          11"),
              std::string::npos)
        << Describe(r);
    // The lines bring no descriptor of their own, yet the messages are written with the format
    // MQSTR.
    EXPECT_EQ(Count(ReadFile(File("out.trv")), "A FMT MQSTR   \n"), 3);
  }
}

} // namespace
