// Delimited input: the -n arguments against file contents and the messages
// and properties they give, the MQRFH2 built for property text, the
// refusals of the preparation and the reader, the work buffer's growth and
// the bracket rules of the delimiter search.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "files/delimited.h"
#include "frame/delim_option.h"
#include "ground/run_context.h"
#include "os_file_test_support.h"
#include "runtime/cs.h"
#include "runtime_test_support.h"
#include "simd_levels.h"

namespace {

// These are the statuses the calls under test must return: the parameter error comes from the
// preparation, the unescaping and the bracket check, while the other two come from the reader.
constexpr int kParmValueError = 3229;
constexpr int kFileSystemError = 2208;
constexpr int kStorageNotAvailable = 2071;

// One message as the reader produced it: the data after any MQRFH2, and
// the padded NameValueData of the MQRFH2 (empty without one).
struct message {
  std::string data;
  std::string props;
  // The defaulted comparison covers both fields, which lets the tests compare a whole vector of
  // messages, order included, with a single EXPECT_EQ.
  bool operator==(const message&) const = default;
};

void PrintTo(const message& m, std::ostream* os) {
  *os << "{data \"" << m.data << "\" (" << m.data.size() << " bytes), props \"" << m.props << "\"}";
}

// The copy through memcpy avoids an unaligned read. It takes the bytes in the host's own order, so
// it agrees with the name on a little-endian machine, and the caller must make sure that four
// bytes follow the offset.
std::int32_t Le32(const std::string& s, std::size_t at) {
  std::int32_t v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

class Delimited : public ::testing::Test {
protected:
  TempDir dir;
  // The order of these members matters: rc is initialised from ctx and would take its pointer too
  // early if it were declared first.
  std::unique_ptr<run_context> ctx = std::make_unique<run_context>();
  run_context* rc = ctx.get();

  void SetUp() override {
    InitRunContext(rc);
    rc->opts = CONTEXT_DEFAULT;
    // The transfer loop gives every run a message buffer before reading.
    rc->msg_buf = static_cast<char*>(CSGetMem(4096));
    rc->msg_buf_size = 4096;
  }
  void TearDown() override {
    CSFailAllocAfter(0);
    OsFileClose(rc->in_fp);
    CSFreeMem(rc->dbuf_base);
    CSFreeMem(rc->delim_buf);
    CSFreeMem(rc->msg_buf);
    rc->in_fp = nullptr;
  }

  void Parse(const std::vector<std::string>& n_args) {
    for (const std::string& arg : n_args)
      ASSERT_EQ(ParseDelimiterOption(rc, 'n', arg.c_str()), 1) << arg;
  }
  void Open(const std::string& content) {
    std::string path = dir.File("input.txt");
    WriteBytes(path, content);
    rc->in_fp = OsFileOpen(path.c_str(), "r");
    ASSERT_NE(rc->in_fp, nullptr);
  }
  static void WriteBytes(const std::string& path, const std::string& content) {
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    std::fwrite(content.data(), 1, content.size(), fp);
    std::fclose(fp);
  }

  // The message now in msg_data, split at its MQRFH2 when its format says so.
  message Current() const {
    // The bytes are copied at once, because msg_data may be a view into a work buffer whose
    // content moves on a later read.
    std::string bytes(rc->msg_data, static_cast<std::size_t>(rc->msg_len));
    EXPECT_EQ(rc->cur_msg->Version, MQMD_VERSION_1);
    if (std::memcmp(rc->cur_msg->Format, MQFMT_RF_HEADER_2, 8) != 0) {
      EXPECT_EQ(std::string(rc->cur_msg->Format, 8), MQFMT_STRING);
      return {bytes, ""};
    }
    // The fixed part of an MQRFH2 takes 36 bytes, the length of the property text sits at offset
    // 36 and the text itself starts at 40. With a length of 36 the message data therefore starts
    // at 76.
    std::int32_t len = Le32(bytes, 36);
    return {bytes.substr(40 + static_cast<std::size_t>(len)), bytes.substr(40, len)};
  }

  // Reads every message (bounded, so a reader that never ends fails).
  int ReadAll(std::vector<message>* out) {
    for (int i = 0; i < 1000; ++i) {
      // A failing read must leave msg_len at 0, so that no caller can take old bytes for a
      // message. The status is checked before the stop flag, and messages read before the failure
      // stay in the output.
      int status = ReadDelimitedMessage(rc);
      if (status) {
        EXPECT_EQ(rc->msg_len, 0);
        return status;
      }
      // The stop flag is tested before anything is recorded: the read that reports the end of the
      // input carries no message. This is why an empty file gives an empty list, while an empty
      // file in whole-file mode gives one empty message first.
      if (rc->stop_flag) return 0;
      if (!(rc->opts2 & DELIM_PRECOUNT)) {
        // A view never lands in the run's message buffer, except in
        // whole-file mode where the file is read into it.
        bool in_msg_buf = rc->msg_buf && rc->msg_data == rc->msg_buf;
        EXPECT_EQ(in_msg_buf, (rc->opts2 & DELIM_WHOLE_FILE) != 0);
        out->push_back(Current());
      }
    }
    ADD_FAILURE() << "the reader did not reach the end";
    return -1;
  }

  // Parse, prepare, read: the messages, or the first failure's status.
  int Load(const std::string& content, const std::vector<std::string>& n_args,
           std::vector<message>* out) {
    // The options are parsed before the preparation, which checks them as a set. A nonzero
    // preparation status is returned without any read, so the output is then empty.
    Parse(n_args);
    Open(content);
    int status = PrepareDelimiters(rc);
    return status ? status : ReadAll(out);
  }
};

// Property text as the MQRFH2 holds it: padded with blanks to a multiple of 4.
std::string Padded(std::string text) {
  // The outer remainder keeps text that already fits from gaining four blanks: 35 bytes get 1
  // blank, 36 bytes get 0.
  text.append((4 - text.size() % 4) % 4, ' ');
  return text;
}

std::vector<message> Lines(std::initializer_list<const char*> data) {
  std::vector<message> v;
  for (const char* d : data)
    v.push_back({d, ""});
  return v;
}

struct load_case {
  const char* name;
  std::string content;
  std::vector<std::string> n_args;
  std::vector<message> expected;
};

TEST_F(Delimited, ArgumentsAgainstContents) {
  const std::string deep_open(70000, '('), deep_close(70000, ')');
  const load_case cases[] = {
      {"each line a message", "one\ntwo\nthree\n", {"F"}, Lines({"one", "two", "three"})},
      {"last line without a line feed", "one\ntwo", {}, Lines({"one", "two"})},
      {"CR LF line ends", "a\r\nb\r\n", {}, Lines({"a", "b"})},
      {"empty lines are messages", "a\n\nb\n", {}, Lines({"a", "", "b"})},
      {"empty file", "", {}, {}},
      {"include keeps the line feed", "a\nb\r\nc", {"i"}, Lines({"a\n", "b\n", "c"})},
      {"an open bracket joins lines up to the end", "x(y\nz\n", {}, Lines({"x(y\nz\n"})},
      {"a stray closer joins lines up to the end",
       "a) one\nb) two\n",
       {},
       Lines({"a) one\nb) two\n"})},
      {"balanced lines stay apart", "f(x)\n<a>\n", {}, Lines({"f(x)", "<a>"})},
      {"B: brackets are not judged", "a) one\nx(y\n", {"B"}, Lines({"a) one", "x(y"})},
      {"a bracket closed on a later line", "(a\nb)\nc\n", {}, Lines({"(a\nb)", "c"})},
      {"a bracket far into a long line",
       std::string(37, 'a') + "(" + std::string(40, 'b') + "\nz\n",
       {},
       Lines({(std::string(37, 'a') + "(" + std::string(40, 'b') + "\nz\n").c_str()})},
      {"brackets astride 16-byte steps",
       std::string(15, 'a') + "()" + std::string(14, 'c') + "[]\nz",
       {},
       Lines({(std::string(15, 'a') + "()" + std::string(14, 'c') + "[]").c_str(), "z"})},
      {"tags between d: delimiters",
       "<a>one</a>\n<a>two</a>\n",
       {"d:<a></a>"},
       Lines({"one", "two"})},
      {"i keeps the tags",
       "<a>one</a>\n<a>two</a>\n",
       {"id:<a></a>"},
       Lines({"<a>one</a>", "<a>two</a>"})},
      {"nested braces with ie:}", "{a:{b:1}}{c:[2]}\n", {"ie:}"}, Lines({"{a:{b:1}}", "{c:[2]}"})},
      {"text before the next brace stays in it",
       "{a:{b:1}}\n{c:2}\n",
       {"ie:}"},
       Lines({"{a:{b:1}}", "\n{c:2}"})},
      {"CR LF as a start delimiter", "x\r\nA;\r\nB;", {"s:\\13\\10", "e:;"}, Lines({"A", "B"})},
      {"equal delimiters with !", "|a||b|", {"!d:||"}, Lines({"a", "b"})},
      // Searches for two one-byte delimiters by turns, each over more than
      // the 64 bytes the marked search steps by.
      {"one-byte start and end delimiters by turns",
       std::string(70, '-') + "#" + std::string(70, 'a') + ";" + std::string(70, '-') + "#b;#" +
           std::string(65, 'c') + ";",
       {"s:#", "e:;"},
       Lines({std::string(70, 'a').c_str(), "b", std::string(65, 'c').c_str()})},
      {"an unterminated last message is not one",
       "<a>one</a><a>two",
       {"d:<a></a>"},
       Lines({"one"})},
      {"whole file", "a\nb\n", {"1"}, Lines({"a\nb\n"})},
      {"whole empty file", "", {"1"}, Lines({""})},
      {"nesting past the limit is judged unbalanced",
       deep_open + deep_close + "\nnext\n",
       {},
       Lines({(deep_open + deep_close + "\nnext\n").c_str()})},
      {"deep nesting within the limit",
       std::string(1000, '[') + std::string(1000, ']') + "\nnext\n",
       {},
       Lines({(std::string(1000, '[') + std::string(1000, ']')).c_str(), "next"})},
  };
  for (const load_case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::vector<message> got;
    ASSERT_EQ(Load(c.content, c.n_args, &got), 0) << rc->msg_text;
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(Delimited, MessagesLongerThanTheBufferAndMovingData) {
  const std::string big(250000, 'x'), mid(30000, 'y'), filler(85000, 'f');
  const load_case cases[] = {
      {"a line longer than the buffer", "a\n" + big + "\nb", {}, Lines({"a", big.c_str(), "b"})},
      // The start delimiter lies before the current position when the
      // buffer grows (first case) or moves to its start (second case).
      {"included start delimiter survives growth",
       "<a>" + big + "</a>",
       {"id:<a></a>"},
       Lines({("<a>" + big + "</a>").c_str()})},
      {"included start delimiter survives a move",
       filler + "<a>" + mid + "</a>",
       {"id:<a></a>"},
       Lines({("<a>" + mid + "</a>").c_str()})},
      {"property text survives a move",
       filler + "#<usr><n>v</n></usr>\r\n<a>" + mid + "</a>",
       {"d:<a></a>", "p:#"},
       {{mid, "<usr><n>v</n></usr> "}}},
      // The search goes on after each read where the last one stopped: the
      // bracket opened in the first read still hides the line feed found
      // in a later one, and a delimiter cut by the end of a read is found.
      {"a bracket open across reads",
       "(" + big + "\n" + big + ")\nb",
       {},
       Lines({("(" + big + "\n" + big + ")").c_str(), "b"})},
      {"a delimiter cut by the end of a read",
       "<a>" + std::string(99995, 'z') + "</a>x",
       {"d:<a></a>"},
       Lines({std::string(99995, 'z').c_str()})},
  };
  for (const load_case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::vector<message> got;
    ASSERT_EQ(Load(c.content, c.n_args, &got), 0) << rc->msg_text;
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(Delimited, PropertyTextBecomesAnRfh2ByteForByte) {
  std::vector<message> got;
  const std::string content =
      "<p>\n  <usr>\n    <name>John  Smith</name>\n  </usr>\n</p>\n<m>Hello</m>\n<m>Bye</m>\n";
  ASSERT_EQ(Load(content, {"d:<m></m>", "p:<p>", "q:</p>"}, &got), 0) << rc->msg_text;
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], (message{"Bye", ""}));

  // The first message again, as raw bytes.
  TearDown();
  SetUp();
  Parse({"d:<m></m>", "p:<p>", "q:</p>"});
  Open(content);
  ASSERT_EQ(PrepareDelimiters(rc), 0);
  ASSERT_EQ(ReadDelimitedMessage(rc), 0);
  std::string bytes(rc->msg_data, static_cast<std::size_t>(rc->msg_len));
  auto le = [](std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  const std::string text = "<usr><name>John  Smith</name></usr>"; // 35 bytes, padded to 36
  const std::string expected = "RFH " + le(2) + le(36 + 4 + 36) + le(546) + le(-2) + "MQSTR   " +
                               le(0) + le(1208) + le(36) + text + " " + "Hello";
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(rc->msg_data, rc->delim_buf);
  EXPECT_EQ(rc->delim_buf_size % 1024, 0);
  EXPECT_EQ(std::string(rc->cur_msg->Format, 8), "MQHRF2  ");
  EXPECT_EQ(rc->cur_msg->Version, 1);
}

TEST_F(Delimited, PropertyTextWhiteSpaceAndFlags) {
  const std::string msg = "<m>x</m>";
  const load_case cases[] = {
      {"blanks around tags go, blanks in values stay",
       "<p> <a> John  Smith </a>\n\t<b/> </p>" + msg,
       {"d:<m></m>", "p:<p>", "q:</p>"},
       {{"x", Padded("<a>John  Smith</a><b/>")}}},
      {"tags and quotes are copied unchanged",
       "<p><a k=\"1  2\" >'q  r' s</a></p>" + msg,
       {"d:<m></m>", "p:<p>", "q:</p>"},
       {{"x", Padded("<a k=\"1  2\" >'q  r' s</a>")}}},
      {"leading blanks go, trailing blanks stay",
       "#  name = \"a  b\"  \n" + msg,
       {"d:<m></m>", "p:#"},
       {{"x", Padded("name = \"a  b\"  ")}}},
      {"W keeps the text",
       "# <a> x </a>\n" + msg,
       {"d:<m></m>", "Wp:#"},
       {{"x", Padded(" <a> x </a>")}}},
      {"i keeps the property delimiters",
       "<p><a>1</a></p>" + msg,
       {"d:<m></m>", "ip:<p>", "q:</p>"},
       {{"x", Padded("<p><a>1</a></p>")}}},
      {"property text belongs to the message after it",
       msg + "#a\n" + msg,
       {"d:<m></m>", "p:#"},
       {{"x", ""}, {"x", Padded("a")}}},
      {"no end property delimiter: no properties",
       "#a" + msg,
       {"d:<m></m>", "p:#", "q:;"},
       {{"x", ""}}},
  };
  for (const load_case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::vector<message> got;
    ASSERT_EQ(Load(c.content, c.n_args, &got), 0) << rc->msg_text;
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(Delimited, CountingPassLocatesWithoutBuilding) {
  Parse({"d:<m></m>", "p:#"});
  Open("#a\n<m>1</m>\n<m>2</m>\n#b\n<m>3</m>\n");
  rc->opts2 |= DELIM_PRECOUNT;
  ASSERT_EQ(PrepareDelimiters(rc), 0);
  int messages = 0;
  while (ReadDelimitedMessage(rc) == 0 && !rc->stop_flag)
    ++messages;
  EXPECT_EQ(messages, 3);
  EXPECT_EQ(rc->props_count, 2);
  EXPECT_EQ(rc->delim_buf, nullptr);
}

// Two tables share this type. In the refusals, text is the expected error message; in the accepted
// cases it is the end message delimiter expected after unescaping.
struct refusal {
  std::vector<std::string> n_args;
  std::uint32_t context;
  const char* text;
};

TEST_F(Delimited, PreparationRefusals) {
  const char* const same_text = "Message and Property delimiters are the same.\n";
  const refusal cases[] = {
      {{"F"},
       CONTEXT_SET_ALL,
       "A non-TROVE file should be loaded with either DEFAULT or NO context.\n"},
      {{"F"},
       CONTEXT_SET_IDENTITY,
       "A non-TROVE file should be loaded with either DEFAULT or NO context.\n"},
      {{"F"},
       CONTEXT_PASS_ALL,
       "A non-TROVE file should be loaded with either DEFAULT or NO context.\n"},
      {{"F"},
       CONTEXT_PASS_IDENTITY,
       "A non-TROVE file should be loaded with either DEFAULT or NO context.\n"},
      {{"1"},
       CONTEXT_SET_ALL_TIMES,
       "A non-TROVE file should be loaded with either DEFAULT or NO context.\n"},
      {{"1", "e:;"}, CONTEXT_NONE, "Reading entire file does not require message delimiters.\n"},
      {{"in"},
       CONTEXT_DEFAULT,
       "You can not specify both 'include' and 'dont include' message/property delimiters.\n"},
      {{"d:||"}, CONTEXT_DEFAULT, "Message delimiters are the same.\n"},
      {{"s:\\256", "e:;"},
       CONTEXT_DEFAULT,
       "Message delimiter character code must be between 0 and 255.\n"},
      {{"s:\\x", "e:;"}, CONTEXT_DEFAULT, "Unrecognised Message delimiter character code.\n"},
      {{"s:ab\\", "e:;"}, CONTEXT_DEFAULT, "Unrecognised Message delimiter character code.\n"},
      {{"p:#"},
       CONTEXT_DEFAULT,
       "Can't use single line Message delimiters with a Property delimiter.\n"},
      {{"e:;", "p:#"},
       CONTEXT_DEFAULT,
       "Can't use single line Message delimiters with a Property delimiter.\n"},
      {{"d:<a></a>", "p:<b>", "q:<b>"}, CONTEXT_DEFAULT, "Property delimiters are the same.\n"},
      {{"d:<a></a>", "p:<a>"}, CONTEXT_DEFAULT, same_text},
      {{"d:<a></a>", "p:<b>", "q:</a>"}, CONTEXT_DEFAULT, same_text},
      {{"d:<a></a>", "p:</a>"}, CONTEXT_DEFAULT, same_text},
      {{"d:<a></a>", "p:<b>", "q:<a>"}, CONTEXT_DEFAULT, same_text},
      {{"s:(]", "e:;"}, CONTEXT_DEFAULT, "Unmatched delimiter ')' bracket.\n"},
      {{"s:<x", "e:;"}, CONTEXT_DEFAULT, "Unmatched delimiter brackets.\n"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.text);
    TearDown();
    SetUp();
    rc->opts = c.context;
    Parse(c.n_args);
    EXPECT_EQ(PrepareDelimiters(rc), kParmValueError);
    EXPECT_STREQ(rc->msg_text, c.text);
  }
}

TEST_F(Delimited, PreparationAccepts) {
  const refusal cases[] = {
      {{"F"}, CONTEXT_DEFAULT, "\n"},
      {{"F"}, CONTEXT_NONE, "\n"},
      {{"!d:||"}, CONTEXT_DEFAULT, "|"},
      {{"B", "s:<x", "e:;"}, CONTEXT_DEFAULT, ";"},
      {{"ie:}"}, CONTEXT_DEFAULT, "}"},
      {{"d:<a></a>", "p:#"},
       CONTEXT_DEFAULT,
       "</a>"}, // end property: a line feed, as the end message may be
      {{"s:\\13\\10", "e:\\\\\\n"}, CONTEXT_DEFAULT, "\\\n"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.text);
    TearDown();
    SetUp();
    rc->opts = c.context;
    Parse(c.n_args);
    ASSERT_EQ(PrepareDelimiters(rc), 0) << rc->msg_text;
    EXPECT_EQ(std::string(rc->delim_end_msg.text, rc->delim_end_msg.len), c.text);
    // A second preparation (the pass after the count) leaves the bytes alone.
    ASSERT_EQ(PrepareDelimiters(rc), 0) << rc->msg_text;
    EXPECT_EQ(std::string(rc->delim_end_msg.text, rc->delim_end_msg.len), c.text);
  }
  EXPECT_EQ(std::string(rc->delim_start_msg.text, rc->delim_start_msg.len), "\r\n");
}

TEST_F(Delimited, DTextSplitsInHalvesOrAtATagPair) {
  // An even length is cut in the middle, so "<<>>" gives two and two. A tag pair such as "<a></a>"
  // has 7 bytes and is cut into 3 and 4, which needs the second part to be the closing tag of the
  // same name. Other texts of odd length are refused.
  struct {
    const char* arg;
    const char* start; // null: refused
    const char* end;
  } const cases[] = {
      {"d:<a></a>", "<a>", "</a>"},
      {"d:<msg></msg>", "<msg>", "</msg>"},
      {"d:{}", "{", "}"},
      {"d:<<>>", "<<", ">>"},
      {"d:<a></b>", nullptr, nullptr},
      {"d:<a>x/a>", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    TearDown();
    SetUp();
    testing::internal::CaptureStderr();
    int accepted = ParseDelimiterOption(rc, 'n', c.arg);
    // The captured output is fetched before any assertion, so that an early exit cannot leave
    // stderr redirected.
    std::string err = testing::internal::GetCapturedStderr();
    if (!c.start) {
      EXPECT_EQ(accepted, 0);
      EXPECT_EQ(err, "Message delimiter parameter must be even in length.\n");
      continue;
    }
    ASSERT_EQ(accepted, 1) << err;
    EXPECT_STREQ(rc->delim_start_msg.text, c.start);
    EXPECT_STREQ(rc->delim_end_msg.text, c.end);
  }
}

TEST_F(Delimited, UnescapeTurnsTextIntoBytes) {
  struct {
    const char* text;
    std::string bytes;
  } const cases[] = {
      {"abc", "abc"},      {"\\0", std::string(1, '\0')},
      {"\\065\\66", "AB"}, {"\\\\n", "\\n"},
      {"a\\nb", "a\nb"},   {"\\255", "\xFF"},
  };
  for (const auto& c : cases) {
    char text[100];
    std::strcpy(text, c.text);
    std::uint32_t len = 99;
    ASSERT_EQ(UnescapeDelimiter(rc, text, &len), 0) << c.text;
    EXPECT_EQ(std::string(text, len), c.bytes) << c.text;
  }
  char long_code[] = "\\00000000000000000000065";
  std::uint32_t len = 0;
  EXPECT_EQ(UnescapeDelimiter(rc, long_code, &len), 0);
  EXPECT_EQ(std::string(long_code, len), "A");
  char too_big[] = "\\99999999999999999999";
  EXPECT_EQ(UnescapeDelimiter(rc, too_big, &len), kParmValueError);
}

TEST_F(Delimited, CheckBracketsOfDelimiters) {
  struct {
    const char* text;
    const char* error; // null: accepted
  } const cases[] = {
      {"<a></a>", nullptr},
      {"({[<>]})", nullptr},
      {"}", nullptr},
      {"})", nullptr},
      {"(]", "Unmatched delimiter ')' bracket.\n"},
      {"(<)>", "Unmatched delimiter '>' bracket.\n"},
      {"<a", "Unmatched delimiter brackets.\n"},
      {"}{", "Unmatched delimiter brackets.\n"},
  };
  for (const auto& c : cases) {
    rc->msg_text[0] = '\0';
    int status = CheckBrackets(rc, c.text, c.text + std::strlen(c.text));
    EXPECT_EQ(status, c.error ? kParmValueError : 0) << c.text;
    EXPECT_STREQ(rc->msg_text, c.error ? c.error : "") << c.text;
  }
  rc->opts3 |= DELIM_NO_BRACKETS;
  EXPECT_EQ(CheckBrackets(rc, "(]", "(]" + 2), 0);
}

TEST_F(Delimited, FindDelimiterJudgesCandidatesByBrackets) {
  struct {
    const char* data;
    const char* delimiter;
    int keep;
    long match; // offset, -1: none
    int real;
    long pos_after;
  } const cases[] = {
      {"(a\nb)\nc", "\n", 0, 5, 1, 6},
      {"ab)\n(c)\n", "\n", 0, 8, 0, 8}, // a stray closer: only the end of the data
      {"([)]\n", "\n", 0, 5, 0, 5},
      {"{a}}", "}", 0, 2, 1, 3},
      {"{a:{b}}", "}", 0, 6, 1, 7},
      {"x(y;z)", ";", 1, -1, 1, 0}, // keep: the range up to the candidate is judged
      {"(y);z", ";", 1, 3, 1, 3},
      {"a(;)", ";", 0, -1, 1, 0},
      {"abc", "", 1, 0, 1, 0},
      {"", "\n", 0, -1, 1, 0}, // nothing left: no last line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    TearDown();
    SetUp();
    Open(c.data);
    ASSERT_EQ(FillDelimBuffer(rc, 20000), 0);
    ASSERT_TRUE(rc->dbuf_eof);
    delimiter d{};
    std::strcpy(d.text, c.delimiter);
    d.len = static_cast<std::uint32_t>(std::strlen(c.delimiter));
    int real = -1;
    char* match = FindDelimiter(rc, &d, c.keep, &real, 1);
    EXPECT_EQ(match ? match - rc->dbuf_base : -1, c.match);
    if (match) {
      EXPECT_EQ(real, c.real);
    }
    EXPECT_EQ(rc->dbuf_pos - rc->dbuf_base, c.pos_after);
  }
}

// The bracket rules byte by byte: [0, n) of text balances, with closers
// at the top level refused.
bool PlainBalanced(const std::string& text, std::size_t n) {
  // The stack holds the closers that are due, the innermost last. For "([)]" it holds ")]" when
  // the round closer arrives, which differs from the last entry, so the range is refused.
  std::string open;
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[i];
    std::size_t o = std::string("([{<").find(c), k = std::string(")]}>").find(c);
    if (o != std::string::npos) {
      open.push_back(")]}>"[o]);
    } else if (k != std::string::npos) {
      if (open.empty() || open.back() != c) return false;
      open.pop_back();
    }
  }
  return open.empty();
}

// The search as the rules state it, without blocks or an incremental
// scan: the first place the delimiter occurs whose range (through the
// delimiter unless keep) balances; at the end of the file a line feed
// delimiter also matches the end of the data.
long PlainFind(const std::string& data, const std::string& delim, bool keep, bool brackets,
               int* real) {
  *real = 1;
  // The sum is compared rather than a difference, because subtracting from an unsigned size would
  // wrap when the data is shorter than the delimiter.
  for (std::size_t p = 0; p + delim.size() <= data.size(); ++p) {
    if (data.compare(p, delim.size(), delim) != 0) continue;
    // Whether the delimiter's own brackets count depends on keep: "{a}" with the delimiter "}"
    // balances through the delimiter but not up to it.
    if (!brackets || PlainBalanced(data, keep ? p : p + delim.size())) return static_cast<long>(p);
  }
  if (!keep && delim == "\n" && !data.empty()) {
    *real = 0;
    return static_cast<long>(data.size());
  }
  return -1;
}

class DelimitedAtLevel : public AtSimdLevel<Delimited> {};
TROVE_AT_EVERY_SIMD_LEVEL(DelimitedAtLevel);

TEST_P(DelimitedAtLevel, FindDelimiterAgreesWithThePlainRulesOnRandomData) {
  // Lengths around the block size and its multiples, brackets and
  // delimiter bytes dense enough to fall on every position of a block,
  // the search starting at every offset of a few.
  const char* const delims[] = {"\n", ";", "}", ")\n", "</m>"};
  const char alphabet[] = "ab;\n()[]{}<>/m";
  std::mt19937 gen(20261218);
  int compared = 0;
  for (int round = 0; round < 800; ++round) {
    std::size_t len = std::uniform_int_distribution<std::size_t>(0, 140)(gen);
    std::string data(len, 'a');
    // Mostly plain text, so that long stretches without marks occur too.
    int density = std::uniform_int_distribution<int>(1, 8)(gen);
    for (char& c : data)
      if (std::uniform_int_distribution<int>(0, 15)(gen) < density)
        c = alphabet[std::uniform_int_distribution<std::size_t>(0, sizeof alphabet - 2)(gen)];
    std::size_t start = len ? std::uniform_int_distribution<std::size_t>(0, len - 1)(gen) : 0;
    const std::string delim = delims[round % std::size(delims)];
    for (int mode = 0; mode < 4; ++mode) {
      bool keep = mode & 1, brackets = mode & 2;
      SCOPED_TRACE(testing::Message() << "data \"" << data << "\" from " << start << " delimiter \""
                                      << delim << "\" keep " << keep << " brackets " << brackets);
      TearDown();
      SetUp();
      if (!brackets) rc->opts3 |= DELIM_NO_BRACKETS;
      Open(data);
      ASSERT_EQ(FillDelimBuffer(rc, 20000), 0);
      rc->dbuf_pos = rc->dbuf_base + start;
      delimiter d{};
      std::memcpy(d.text, delim.data(), delim.size());
      d.len = static_cast<std::uint32_t>(delim.size());
      int real = -1, want_real = -1;
      char* match = FindDelimiter(rc, &d, keep, &real, 0);
      long want = PlainFind(data.substr(start), delim, keep, brackets, &want_real);
      ASSERT_EQ(match ? match - (rc->dbuf_base + start) : -1, want);
      if (match) {
        ASSERT_EQ(real, want_real);
      }
      ++compared;
    }
  }
  EXPECT_EQ(compared, 3200);
}

// The messages of data as the rules state them, byte by byte: each ends at
// the first delimiter byte where the brackets from its start balance (and
// an unbalanced range never balances again); at the end of the data only a
// line feed delimiter ends the rest. A CR before a line feed is not data.
std::vector<std::string> PlainMessages(const std::string& data, char delim, bool brackets) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::string open;
    bool bad = false;
    std::size_t p = pos;
    for (; p < data.size(); ++p) {
      char c = data[p];
      if (c == delim && !bad && open.empty()) break;
      if (!brackets || bad) continue;
      std::size_t o = std::string("([{<").find(c), k = std::string(")]}>").find(c);
      if (o != std::string::npos) {
        open.push_back(")]}>"[o]);
      } else if (k != std::string::npos) {
        bad = open.empty() || open.back() != c;
        if (!bad) open.pop_back();
      }
    }
    if (p == data.size()) {
      if (delim == '\n') out.push_back(data.substr(pos));
      break;
    }
    std::string m = data.substr(pos, p - pos);
    if (delim == '\n' && !m.empty() && m.back() == '\r') m.pop_back();
    out.push_back(m);
    pos = p + 1;
  }
  return out;
}

// Whole files several times the work buffer, read message by message: lines
// of every length around the 64-byte steps of the search and the reach of
// its marks, brackets in some (balanced, open across lines, now and then a
// stray closer that joins the rest), so that the marked search, the plain
// one it hands over to and the reads in between are all held to the rules.
TEST_P(DelimitedAtLevel, ReadingWholeFilesAgreesWithThePlainRules) {
  struct mode {
    std::vector<std::string> n_args;
    char delim;
    bool brackets;
  } const modes[] = {
      {{"F"}, '\n', true},
      {{"B"}, '\n', false},
      {{"e:;"}, ';', true},
  };
  std::mt19937 gen(20270102);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen); };
  for (const mode& md : modes) {
    for (int round = 0; round < 4; ++round) {
      std::string data, owed; // owed: the closer of a bracket a line left open
      bool stray = false;
      while (data.size() < 300000) {
        int len = pick(16) == 0 ? pick(3000) : pick(140);
        std::string line;
        for (int i = 0; i < len; ++i)
          line += pick(50) == 0 ? '\r' : static_cast<char>('a' + pick(26));
        // Balanced brackets, some around a delimiter byte that they hide.
        if (pick(3) == 0) {
          const std::string group = pick(2) ? "(x[y]{z}<w>)" : std::string("{a") + md.delim + "b}";
          line.insert(static_cast<std::size_t>(pick(len + 1)), group);
        }
        if (owed.empty() && pick(40) == 0) {
          line += '[';
          owed = "]";
        } else if (!owed.empty() && pick(3) == 0) {
          line += owed;
          owed.clear();
        }
        // In the last round a stray closer near the end joins the rest.
        if (round == 3 && !stray && data.size() > 270000) {
          line += ')';
          stray = true;
        }
        if (pick(4) == 0) line += '\r';
        data += line + md.delim;
      }
      SCOPED_TRACE(testing::Message() << "delimiter " << int{md.delim} << " brackets "
                                      << md.brackets << " round " << round);
      TearDown();
      SetUp();
      Parse(md.n_args);
      Open(data);
      ASSERT_EQ(PrepareDelimiters(rc), 0);
      std::vector<std::string> got;
      for (;;) {
        ASSERT_EQ(ReadDelimitedMessage(rc), 0) << rc->msg_text;
        if (rc->stop_flag) break;
        got.emplace_back(rc->msg_data, static_cast<std::size_t>(rc->msg_len));
        ASSERT_LE(got.size(), data.size() + 1);
      }
      const std::vector<std::string> want = PlainMessages(data, md.delim, md.brackets);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "message " << i;
    }
  }
}

// The next file of a series is read into the same work buffer: nothing the
// search learnt about the last one's bytes may carry over to its own.
TEST_F(Delimited, TheNextFileIsSearchedAfresh) {
  const std::string first = std::string(100, 'a') + "\n" + std::string(100, 'b') + "\n";
  const std::string second =
      std::string(30, 'c') + "\n" + std::string(50, 'd') + "(e)\n" + std::string(90, 'f') + "\n";
  Parse({"F"});
  Open(first);
  ASSERT_EQ(PrepareDelimiters(rc), 0);
  std::vector<message> got;
  ASSERT_EQ(ReadAll(&got), 0);
  EXPECT_EQ(got, Lines({std::string(100, 'a').c_str(), std::string(100, 'b').c_str()}));
  OsFileClose(rc->in_fp);
  rc->stop_flag = 0;
  ResetDelimitedInput(rc);
  Open(second);
  got.clear();
  ASSERT_EQ(ReadAll(&got), 0);
  EXPECT_EQ(got, Lines({std::string(30, 'c').c_str(), (std::string(50, 'd') + "(e)").c_str(),
                        std::string(90, 'f').c_str()}));
  // Nor does the buffer grow from file to file: it once grew by half at
  // each, and the 24th file of a series failed for want of 2 GiB.
  const std::int32_t size = rc->dbuf_size;
  for (int i = 0; i < 40; ++i) {
    OsFileClose(rc->in_fp);
    rc->stop_flag = 0;
    ResetDelimitedInput(rc);
    Open(i % 2 ? first : second);
    got.clear();
    ASSERT_EQ(ReadAll(&got), 0) << i << ": " << rc->msg_text;
    ASSERT_EQ(got.size(), i % 2 ? 2u : 3u);
  }
  EXPECT_EQ(rc->dbuf_size, size);
}

// When the work buffer's bytes move, what the search learnt about the
// places they held is forgotten: a search over the moved bytes finds the
// line feeds where they are now.
TEST_F(Delimited, MovedDataIsSearchedAfresh) {
  std::string content;
  std::mt19937 gen(7);
  while (content.size() < 250000)
    content += std::string(std::uniform_int_distribution<int>(5, 60)(gen), 'x') + "\n";
  Open(content);
  ASSERT_EQ(FillDelimBuffer(rc, 20000), 0);
  delimiter lf{"\n", 1};
  int real = 0;
  rc->dbuf_pos = rc->dbuf_mark = rc->dbuf_base + 1000;
  ASSERT_NE(FindDelimiter(rc, &lf, 0, &real, 0), nullptr);
  // Most of the buffer wanted: the bytes from the mark on move to its start.
  rc->dbuf_pos = rc->dbuf_base + 1010;
  ASSERT_EQ(FillDelimBuffer(rc, rc->dbuf_size - 500), 0);
  ASSERT_EQ(rc->dbuf_mark, rc->dbuf_base);
  for (std::size_t at : {1500u, 1501u, 2000u, 2900u}) {
    rc->dbuf_pos = rc->dbuf_base + at;
    char* match = FindDelimiter(rc, &lf, 0, &real, 0);
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match - rc->dbuf_base, static_cast<long>(content.find('\n', 1000 + at) - 1000)) << at;
  }
}

// Whatever a consumer of the last message changed in the descriptor, the
// next message has the default descriptor again, whichever byte it was.
TEST_F(Delimited, EveryChangedDescriptorByteIsReset) {
  std::string lines;
  for (std::size_t i = 0; i <= sizeof(MQMD); ++i)
    lines += "x\n";
  Parse({"F"});
  Open(lines);
  ASSERT_EQ(PrepareDelimiters(rc), 0);
  ASSERT_EQ(ReadDelimitedMessage(rc), 0);
  const MQMD fresh = *rc->cur_msg;
  for (std::size_t at = 0; at < sizeof(MQMD); ++at) {
    SCOPED_TRACE(at);
    reinterpret_cast<unsigned char*>(rc->cur_msg)[at] ^= 0x40;
    ASSERT_EQ(ReadDelimitedMessage(rc), 0);
    ASSERT_EQ(std::memcmp(rc->cur_msg, &fresh, sizeof fresh), 0);
  }
}

TEST_F(Delimited, FindDelimiterNeedsTheEndOfFileForTheLastLine) {
  // The file is longer than the first fill of 100000 bytes, so the end of the buffer is not the
  // end of the file. FindDelimiter must then report nothing, while FindDelimiterFill reads on and
  // matches the true end at 150000.
  Open(std::string(150000, 'a'));
  ASSERT_EQ(FillDelimBuffer(rc, 20000), 0);
  ASSERT_FALSE(rc->dbuf_eof);
  delimiter lf{"\n", 1};
  int real = 0;
  EXPECT_EQ(FindDelimiter(rc, &lf, 0, &real, 1), nullptr);
  char* match = nullptr;
  ASSERT_EQ(FindDelimiterFill(rc, &lf, 0, &real, &match, 1), 0);
  EXPECT_EQ(match - rc->dbuf_base, 150000);
  EXPECT_EQ(real, 0);
  EXPECT_FALSE(rc->stop_flag);
  // Nothing left: the search ends the input.
  ASSERT_EQ(FindDelimiterFill(rc, &lf, 0, &real, &match, 1), 0);
  EXPECT_EQ(match, nullptr);
  EXPECT_TRUE(rc->stop_flag);
}

TEST_F(Delimited, WorkBufferGrowsInSteps) {
  std::string content(250000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>('a' + i % 26);
  Open(content);
  ASSERT_EQ(FillDelimBuffer(rc, 20000), 0);
  EXPECT_EQ(rc->dbuf_size, 100000);
  EXPECT_EQ(rc->dbuf_end, 100000);
  char* first = rc->dbuf_base;

  // Enough unread: nothing happens.
  rc->dbuf_pos = rc->dbuf_base + 70000;
  ASSERT_EQ(FillDelimBuffer(rc, 20000), 0);
  EXPECT_EQ(rc->dbuf_pos - rc->dbuf_base, 70000);

  // Little unread and much consumed: the unread part moves to the start.
  rc->dbuf_pos = rc->dbuf_base + 90000;
  rc->dbuf_mark = rc->dbuf_pos + 5;
  ASSERT_EQ(FillDelimBuffer(rc, 20000), 0);
  EXPECT_EQ(rc->dbuf_base, first);
  EXPECT_EQ(rc->dbuf_size, 100000);
  EXPECT_EQ(rc->dbuf_pos, rc->dbuf_base);
  EXPECT_EQ(rc->dbuf_mark - rc->dbuf_pos, 5);
  EXPECT_EQ(std::string(rc->dbuf_base, rc->dbuf_end), content.substr(90000, 100000));

  // More wanted than the consumed part makes room for: 100000 bytes more.
  rc->dbuf_pos = rc->dbuf_base + 10;
  ASSERT_EQ(FillDelimBuffer(rc, rc->dbuf_size + 20000), 0);
  EXPECT_EQ(rc->dbuf_size, 200000);
  EXPECT_EQ(std::string(rc->dbuf_pos, rc->dbuf_base + rc->dbuf_end), content.substr(90010));
  EXPECT_TRUE(rc->dbuf_eof);
  EXPECT_EQ(rc->in_file_bytes, 250000u);

  // At the end of the file nothing more is read.
  ASSERT_EQ(FillDelimBuffer(rc, rc->dbuf_size + 20000), 0);
  EXPECT_EQ(rc->dbuf_size, 200000);
}

TEST_F(Delimited, ReaderFailures) {
  std::vector<message> got;
  EXPECT_EQ(Load("<p>name<m>Hello</m></p>", {"d:<m></m>", "p:<p>", "q:</p>"}, &got),
            kFileSystemError);
  EXPECT_STREQ(rc->msg_text, "Missing end property delimiter '</p>' .\n");
  EXPECT_TRUE(got.empty());

  // A directory opens but cannot be read.
  for (const char* whole : {"F", "1"}) {
    SCOPED_TRACE(whole);
    TearDown();
    SetUp();
    Parse({whole});
    rc->in_fp = OsFileOpen(dir.path.c_str(), "r");
    ASSERT_NE(rc->in_fp, nullptr);
    ASSERT_EQ(PrepareDelimiters(rc), 0);
    EXPECT_EQ(ReadDelimitedMessage(rc), kFileSystemError);
    EXPECT_STREQ(rc->msg_text, "Error reading from input file RC(21)\n");
    EXPECT_EQ(rc->msg_len, 0);
  }
}

TEST_F(Delimited, WholeFileAboveTheLimitIsRefused) {
  std::string path = dir.File("huge.bin");
  WriteBytes(path, "");
  std::filesystem::resize_file(path, 1000000000); // sparse: no disk used
  Parse({"1"});
  rc->in_fp = OsFileOpen(path.c_str(), "r");
  ASSERT_NE(rc->in_fp, nullptr);
  ASSERT_EQ(PrepareDelimiters(rc), 0);
  EXPECT_EQ(ReadDelimitedMessage(rc), kFileSystemError);
  EXPECT_STREQ(rc->msg_text, "File is too large at 1000000000 bytes\n");
  EXPECT_EQ(rc->msg_len, 0);
  EXPECT_EQ(rc->msg_buf_size, 4096);
}

TEST_F(Delimited, WholeFileIsReadIntoTheMessageBufferAndEnds) {
  std::vector<message> got;
  // 10000 bytes do not fit the 4096 bytes from SetUp, so the reader has to enlarge the message
  // buffer first.
  ASSERT_EQ(Load(std::string(10000, 'w'), {"1"}, &got), 0);
  EXPECT_EQ(got, Lines({std::string(10000, 'w').c_str()}));
  // The stream is gone once the end is reported, and the null pointer keeps TearDown from closing
  // it again.
  EXPECT_EQ(rc->in_fp, nullptr);
  EXPECT_GE(rc->msg_buf_size, 10000);
}

// A pipe shows no size and a file may grow while it is read: the whole of
// either is the message, however much comes after the size seen at the open.
TEST_F(Delimited, WholeFileOfAPipeOrAGrowingFileIsReadToItsEnd) {
  std::string data(300000, 'p');
  for (std::size_t i = 0; i < data.size(); i += 997)
    data[i] = static_cast<char>('a' + i % 26);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    sigset_t pipe_signal; // a reader that stops early ends the writer with EPIPE
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    for (std::size_t at = 0; at < data.size(); at += 4000)
      if (write(fds[1], data.data() + at, std::min<std::size_t>(4000, data.size() - at)) <= 0)
        break;
    close(fds[1]);
  });
  Parse({"1"});
  rc->in_fp = OsFileOpen(("/proc/self/fd/" + std::to_string(fds[0])).c_str(), "r");
  ASSERT_NE(rc->in_fp, nullptr);
  ASSERT_EQ(PrepareDelimiters(rc), 0);
  std::vector<message> got;
  EXPECT_EQ(ReadAll(&got), 0) << rc->msg_text;
  close(fds[0]);
  writer.join();
  EXPECT_EQ(got, Lines({data.c_str()}));

  TearDown();
  SetUp();
  std::string path = dir.File("growing.txt");
  WriteBytes(path, data.substr(0, 100));
  Parse({"1"});
  rc->in_fp = OsFileOpen(path.c_str(), "r");
  ASSERT_NE(rc->in_fp, nullptr);
  ASSERT_EQ(PrepareDelimiters(rc), 0);
  WriteBytes(path, data); // grows after the open, before the read
  got.clear();
  EXPECT_EQ(ReadAll(&got), 0) << rc->msg_text;
  EXPECT_EQ(got, Lines({data.c_str()}));
}

TEST_F(Delimited, StorageShortage) {
  Parse({"F"});
  Open("a\n");
  ASSERT_EQ(PrepareDelimiters(rc), 0);
  // The countdown is armed after the set-up and the preparation, so it counts the reader's own
  // allocations. With 1 the first of them fails, which is the work buffer.
  CSFailAllocAfter(1);
  EXPECT_EQ(ReadDelimitedMessage(rc), kStorageNotAvailable);
  EXPECT_STREQ(rc->msg_text, "Unable to allocate 100000 bytes message storage");
  EXPECT_EQ(rc->msg_len, 0);

  TearDown();
  SetUp();
  Parse({"d:<m></m>", "p:#"});
  Open("#a\n<m>x</m>");
  ASSERT_EQ(PrepareDelimiters(rc), 0);
  CSFailAllocAfter(2); // the work buffer is had, the properties buffer not
  // This failure is reported on stderr rather than in msg_text, so the output has to be captured.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadDelimitedMessage(rc), kStorageNotAvailable);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Can not allocate buffer for message and properties (1024)\n");
  EXPECT_EQ(rc->msg_len, 0);
}

} // namespace
