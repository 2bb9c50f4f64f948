// Loading files that TROVE did not write (-n): lines, the whole file,
// tagged and brace-delimited messages, property text, the context refusal
// and the message count confirmed on a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e_util.h"

namespace {

using e2e::Describe;
using e2e::run_result;

// An exit status carries only the low eight bits of a reason, so 3229 arrives as 157.
constexpr int kParmValueError = 3229 & 0xFF;

// One message as the tests compare it. `format` keeps its padding blanks, so expected values must
// be written with all eight characters.
struct loaded {
  std::string format;
  std::string data;
  bool operator==(const loaded&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show messages when a
// comparison fails.
void PrintTo(const loaded& m, std::ostream* os) {
  *os << "{" << m.format << " \"" << m.data << "\"}";
}

// Takes 0-9 and upper-case A-F only: 'B' gives 11, but a lower-case 'a' would give 42.
int HexDigit(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// The messages of a file in the own format: the format and the bytes of the
// "X" lines of each block.
std::vector<loaded> Messages(const std::string& path) {
  // `m` gathers one block until an empty line ends it. Empty lines with no format seen before them
  // add nothing, and a last block without an empty line after it is not returned.
  std::vector<loaded> out;
  std::istringstream text(e2e::ReadFile(path));
  loaded m;
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("A FMT ", 0) == 0) m.format = line.substr(6);
    if (line.rfind("X ", 0) == 0) {
      // The hex digits end at the next blank; what follows on the line is ignored. From "X 4142
      // AB" this takes "4142", which decodes to the bytes "AB". Further "X" lines of the block
      // append to the same data.
      std::string hex = line.substr(2, line.find(' ', 2) - 2);
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        m.data += static_cast<char>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1]));
    }
    // The exchange hands the message over and leaves `m` empty, so no data leaks into the next
    // block.
    if (line.empty() && !m.format.empty()) out.push_back(std::exchange(m, {}));
  }
  return out;
}

std::vector<loaded> Strings(std::initializer_list<const char*> data) {
  std::vector<loaded> v;
  for (const char* d : data) v.push_back({"MQSTR   ", d});
  return v;
}

// Each test gets its own directory. The program runs with it as working directory, so a bare
// "-fin.txt" and File("in.txt") name the same file.
class Delimited : public ::testing::Test {
protected:
  e2e::temp_dir dir;
  std::string File(const std::string& name) { return dir.File(name); }
  run_result Trove(std::vector<std::string> args, e2e::run_options opt = {}) {
    args.insert(args.begin(), e2e::TroveBin());
    opt.cwd = dir.path;
    return e2e::Run(args, opt);
  }
};

// One run of the table below: the input, the options that say how to split it, and the messages
// expected in the output.
struct load_case {
  const char* name;
  std::string content;
  std::vector<std::string> args; // before -f in -f out
  std::vector<loaded> expected;
};

// The cases differ in what ends a message and what is kept of it. The whole-file case keeps both
// newlines, while the newline between two tagged elements belongs to neither message. In the brace
// case a message ends only where its outermost brace closes, so the input gives two messages,
// although the second nests three deep.
TEST_F(Delimited, LoadsFilesItDidNotWrite) {
  const load_case cases[] = {
      {"one message per line", "one\ntwo\nthree", {"-nF", "-Cd"}, Strings({"one", "two", "three"})},
      {"the whole file", "a\nb\n", {"-n1", "-Cn"}, Strings({"a\nb\n"})},
      {"between tags", "<a>one</a>\n<a>two</a>\n", {"-nd:<a></a>", "-Cd"},
       Strings({"one", "two"})},
      {"with the tags", "<a>one</a>\n<a>two</a>\n", {"-nid:<a></a>", "-Cd"},
       Strings({"<a>one</a>", "<a>two</a>"})},
      {"nested braces", "{a:{b:1}}{c:{d:{e:2}}}", {"-nie:}", "-Cd"},
       Strings({"{a:{b:1}}", "{c:{d:{e:2}}}"})},
  };
  for (const load_case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::WriteFile(File("in.txt"), c.content);
    // The cases share one directory; without this a run that wrote nothing could pass on the
    // output of the case before.
    std::filesystem::remove(File("out.trv"));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-fin.txt", "-fout.trv"});
    run_result r = Trove(args);
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(Messages(File("out.trv")), c.expected);
    std::string read = "Messages:      " + std::to_string(c.expected.size());
    EXPECT_NE(r.err.find("Read    - Files:   1  " + read), std::string::npos) << Describe(r);
  }
}

// The first message must gain an MQRFH2 header carrying its properties, the second must come
// through as a plain string.
TEST_F(Delimited, PropertyTextOfAWindowsFileTravelsInAnRfh2) {
  std::filesystem::copy_file(
      std::string(TROVE_SOURCE_DIR) + "/tests/fixtures/delimited/windows_properties.txt",
      File("in.txt"));
  run_result r = Trove({"-nd:<m></m>", "-np:<p>", "-nq:</p>", "-Cd", "-fin.txt", "-fout.trv"});
  ASSERT_EQ(r.status, 0) << Describe(r);
  std::vector<loaded> got = Messages(File("out.trv"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].format, "MQHRF2  ");
  const std::string text = "<usr><name>John  Smith</name></usr> ";
  // The fixed part of an MQRFH2 takes 36 bytes and the length of the folder 4 more, so the folder
  // text starts at 40. The check also keeps the substr calls below within the data.
  ASSERT_GE(got[0].data.size(), 40u);
  EXPECT_EQ(got[0].data.substr(0, 4), "RFH ");
  // The header's own Format field, at offset 20, names the format of the body after it, while the
  // message itself is now MQHRF2.
  EXPECT_EQ(got[0].data.substr(20, 8), "MQSTR   ");
  // The folder is 35 characters long and padded with a blank to 36, a multiple of four; the body
  // follows at once. Both blanks inside the name must survive.
  EXPECT_EQ(got[0].data.substr(40), text + "Hello");
  EXPECT_EQ(got[1], (loaded{"MQSTR   ", "Bye"}));
}

// The refusal also covers a run without any context option, the empty first entry here.
TEST_F(Delimited, SetContextIsRefusedForAForeignFile) {
  e2e::WriteFile(File("in.txt"), "one\n");
  for (std::vector<std::string> context : {std::vector<std::string>{}, {"-CA"}, {"-Ct"}}) {
    std::vector<std::string> args{"-nF", "-fin.txt", "-fout.trv"};
    args.insert(args.end(), context.begin(), context.end());
    run_result r = Trove(args);
    EXPECT_EQ(r.status, kParmValueError) << Describe(r);
    EXPECT_NE(r.err.find("A non-TROVE file should be loaded with either DEFAULT or NO context.\n"),
              std::string::npos)
        << Describe(r);
    // The refusal must leave no output file behind.
    EXPECT_FALSE(std::filesystem::exists(File("out.trv")));
  }
}

// The same input is loaded three times: confirmed, declined, and without a terminal. Each run
// writes to its own file, so no check can see the messages of another run.
TEST_F(Delimited, CountIsConfirmedOnATerminalOnly) {
  const char* const question = "Do you want to continue? (y/n)\n";
  e2e::WriteFile(File("in.txt"), "one\ntwo\nthree\n");
  e2e::run_options typed;
  typed.in = e2e::stdin_kind::terminal;

  typed.input = "y\n";
  run_result r = Trove({"-Cd", "-nn", "-fin.txt", "-fout.trv"}, typed);
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_NE(r.err.find(": 3 messages found"), std::string::npos) << Describe(r);
  EXPECT_NE(r.err.find(question), std::string::npos) << Describe(r);
  EXPECT_EQ(Messages(File("out.trv")), Strings({"one", "two", "three"}));
  EXPECT_NE(r.err.find("Messages:      3"), std::string::npos) << Describe(r);

  typed.input = "n\n";
  r = Trove({"-Cd", "-nn", "-fin.txt", "-fno.trv"}, typed);
  // Declining is a normal end: status 0, with no message written.
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_NE(r.err.find(question), std::string::npos) << Describe(r);
  EXPECT_TRUE(Messages(File("no.trv")).empty()) << Describe(r);

  // Standard input from a pipe: no question, the messages are loaded.
  r = Trove({"-Cd", "-nn", "-fin.txt", "-fpiped.trv"});
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.err.find(question), std::string::npos) << Describe(r);
  EXPECT_EQ(Messages(File("piped.trv")).size(), 3u);
}

} // namespace
