// The parsers of -L (output file limits), -n (delimited input) and -j
// (log source).
#include <cstring>

#include "files/file_limits.h"
#include "frame/delim_option.h"
#include "logmode/log_parameter.h"
#include "scan_support.h"

namespace {

using ParsersTest = ScanTest;

// A count of 0 in the expected values means that limit is not set; the age is in seconds and the
// size in bytes.
struct limits_case {
  std::vector<const char*> args; // one ParseLimits call each
  std::int32_t msgs;
  std::int64_t size;
  std::int64_t age;
};

TEST_F(ParsersTest, LimitsCombineAndTheFirstClearsTheDefaults) {
  // Blanks and the case of a unit do not matter: "s 2 M" is 2 x 1048576 = 2097152. An M means
  // minutes in an age, so "a90M" is 90 x 60 = 5400. Different limits add up over several calls,
  // and a repeated one takes the last value. Three gigabytes no longer fit in 32 bits.
  const limits_case cases[] = {
      {{"m10"}, 10, 0, 0},
      {{"s1k"}, 0, 1024, 0},
      {{"s 2 M"}, 0, 2097152, 0},
      {{"s3g"}, 0, 3221225472LL, 0},
      {{"s5b"}, 0, 5, 0},
      {{"a2h"}, 0, 0, 7200},
      {{"a90M"}, 0, 0, 5400},
      {{"a30s"}, 0, 0, 30},
      {{"m5", "s1m", "a1h"}, 5, 1048576, 3600},
      {{"m5", "m7"}, 7, 0, 0},
  };
  for (const limits_case& c : cases) {
    Fresh();
    // The default must be there to begin with; otherwise the 0 expected after "s1k" would not
    // prove that the first limit clears it.
    ASSERT_EQ(rc()->limit_msgs, 1);
    for (const char* arg : c.args)
      ASSERT_EQ(ParseLimits(rc(), arg), 1) << arg;
    EXPECT_EQ(rc()->limits_active, 1);
    EXPECT_EQ(rc()->limit_msgs, c.msgs) << c.args[0];
    EXPECT_EQ(rc()->limit_size, c.size) << c.args[0];
    EXPECT_EQ(rc()->limit_age, c.age) << c.args[0];
  }
}

TEST_F(ParsersTest, LimitRefusals) {
  // Age and size need a unit of exactly one letter, so "10" and "10hh" fail in different ways.
  // Zero and negative numbers get "Invalid", and text without a number gets "Unrecognised".
  const std::pair<const char*, const char*> cases[] = {
      {"a10", "Please specify the units for -La parameter '10'\n"},
      {"ax", "Unrecognised -La parameter 'x'\n"},
      {"a10hh", "Unrecognised -La parameter '10hh'\n"},
      {"a0h", "Invalid -La parameter '0h'\n"},
      {"a-2h", "Invalid -La parameter '-2h'\n"},
      {"a5d", "Unrecognised -La file age unit 'd'\n"},
      {"m0", "Invalid -Lm parameter '0'\n"},
      {"mx", "Invalid -Lm parameter 'x'\n"},
      {"s10", "Please specify the units for -Ls parameter '10'\n"},
      {"s", "Unrecognised -Ls parameter ''\n"},
      {"s1kb", "Unrecognised -Ls parameter '1kb'\n"},
      {"s0k", "Invalid -Ls parameter '0k'\n"},
      {"s5t", "Unrecognised -Ls file size unit 't'\n"},
      {"q5", "Unrecognised -L parameter 'q5'\n"},
      {"", "Unrecognised -L parameter ''\n"},
  };
  for (const auto& [arg, message] : cases) {
    Fresh();
    // Starts at the success value, so the 0 expected below must have come from the parser.
    int result = 1;
    std::string err = Capture(2, [&] { result = ParseLimits(rc(), arg); });
    EXPECT_EQ(result, 0) << arg;
    EXPECT_EQ(err, message);
  }
}

struct delim_case {
  std::vector<const char*> args; // one -n each
  std::uint32_t opts2;           // besides DELIMITED
  std::uint32_t opts3;
  const char* start_msg;
  const char* end_msg;
  const char* start_prop;
  const char* end_prop;
};

TEST_F(ParsersTest, DelimiterOptionsAndDefinitions) {
  // On their own, i and n cover messages and properties alike; before s, e or d they cover
  // messages, and before p or q properties. The first colon ends the letters, so "s:a:b" gives
  // "a:b". With d the text is halved: "[]" gives "[" and "]". A backslash and n stay two
  // characters.
  const delim_case cases[] = {
      {{""}, 0, 0, "", "", "", ""},
      {{"1!FW"},
       DELIM_WHOLE_FILE | DELIM_SAME_OK | DELIM_NO_PRECOUNT | DELIM_KEEP_WHITESPACE,
       0,
       "",
       "",
       "",
       ""},
      {{"B"}, 0, DELIM_NO_BRACKETS, "", "", "", ""},
      {{"i"}, DELIM_INCLUDE_MSG | DELIM_INCLUDE_PROPS, 0, "", "", "", ""},
      {{"n"}, DELIM_EXCLUDE_MSG | DELIM_EXCLUDE_PROPS, 0, "", "", "", ""},
      {{"is:<msg>", "e:</msg>"}, DELIM_INCLUDE_MSG, 0, "<msg>", "</msg>", "", ""},
      {{"np:{", "q:}"}, DELIM_EXCLUDE_PROPS, 0, "", "", "{", "}"},
      {{"d:[]"}, 0, 0, "[", "]", "", ""},
      {{"ind:\\n\\n"}, DELIM_INCLUDE_MSG | DELIM_EXCLUDE_MSG, 0, "\\n", "\\n", "", ""},
      {{"s:a:b"}, 0, 0, "a:b", "", "", ""},
  };
  for (const delim_case& c : cases) {
    Fresh();
    for (const char* arg : c.args)
      ASSERT_EQ(ParseDelimiterOption(rc(), 'n', arg), 1) << arg;
    // The whole word is compared, so a flag that should not be there fails the case too.
    EXPECT_EQ(rc()->opts2, DELIMITED | c.opts2) << c.args[0];
    EXPECT_EQ(rc()->opts3, c.opts3) << c.args[0];
    EXPECT_STREQ(rc()->delim_start_msg.text, c.start_msg);
    EXPECT_STREQ(rc()->delim_end_msg.text, c.end_msg);
    EXPECT_STREQ(rc()->delim_start_prop.text, c.start_prop);
    EXPECT_STREQ(rc()->delim_end_prop.text, c.end_prop);
  }
  ASSERT_EQ(Scan({"-ns:" + std::string(99, 'S')}).go_on, 1);
  EXPECT_EQ(rc()->delim_start_msg.len, 99u);
  // The 198 characters are halved into two delimiters of 99, the longest allowed.
  ASSERT_EQ(Scan({"-nd:" + std::string(198, 'D')}).go_on, 1);
  EXPECT_EQ(rc()->delim_end_msg.len, 99u);
}

TEST_F(ParsersTest, DelimiterRefusals) {
  const std::string s100(100, 'x');
  // An empty d text is even in length, so it passes that check and fails on the size; 200
  // characters fail as two halves of 100. Since d sets both ends, it clashes with an earlier e.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"isx"}, "Expected ':' after parameter -nis\n"},
      {{"ix"}, "Expected ':' after parameter -nix\n"},
      {{"s:"}, "Start message delimiter must be between 1 and 99 characters in length.\n"},
      {{"e:" + s100}, "End message delimiter must be between 1 and 99 characters in length.\n"},
      {{"p:"}, "Start property delimiter must be between 1 and 99 characters in length.\n"},
      {{"q:"}, "End property delimiter must be between 1 and 99 characters in length.\n"},
      {{"s:a", "s:b"}, "Start message delimiter must only be specified once.\n"},
      {{"e:a", "e:b"}, "End message delimiter only be specified once.\n"},
      {{"p:a", "p:b"}, "Start property delimiter must only be specified once.\n"},
      {{"q:a", "q:b"}, "End property delimiter only be specified once.\n"},
      {{"d:abc"}, "Message delimiter parameter must be even in length.\n"},
      {{"d:"}, "Message delimiters must be between 1 and 99 characters in length.\n"},
      {{"d:" + s100 + s100}, "Message delimiters must be between 1 and 99 characters in length.\n"},
      {{"e:a", "d:bc"}, "End message delimiter only be specified once.\n"},
  };
  for (const auto& [args, message] : cases) {
    Fresh();
    int result = 1;
    std::string err = Capture(2, [&] {
      for (const std::string& a : args)
        result = ParseDelimiterOption(rc(), 'n', a.c_str());
    });
    EXPECT_EQ(result, 0) << args.back();
    EXPECT_EQ(err, message);
  }
}

struct log_case {
  std::vector<std::string> args; // the command line
  const char* log_file;
  const char* command;
  std::vector<std::string> argv; // after the program
};

TEST_F(ParsersTest, LogParameterGivesTheCommandAndItsArguments) {
  // A "*" stands for no -f argument, and without a start position -b is added, also where just an
  // end is given: "(-9)" becomes -b -e 9. Text after the closing parenthesis is ignored.
  const log_case cases[] = {
      {{"-j*"}, "", "dmpmqlog -b ", {"-b"}},
      {{"-jdump.txt"}, "dump.txt", "dmpmqlog -f dump.txt -b ", {"-f", "dump.txt", "-b"}},
      {{"-j/var/logs(0:0:1:2)"},
       "/var/logs",
       "dmpmqlog -f /var/logs -s 0:0:1:2 ",
       {"-f", "/var/logs", "-s", "0:0:1:2"}},
      {{"-j*(1:2-3:4)rest"}, "", "dmpmqlog -s 1:2 -e 3:4 ", {"-s", "1:2", "-e", "3:4"}},
      {{"-jmy logs(-9)"},
       "my logs",
       "dmpmqlog -f my logs -b -e 9 ",
       {"-f", "my logs", "-b", "-e", "9"}},
      {{"-m", "QM1", "-j*"}, "", "dmpmqlog -m QM1 -b ", {"-m", "QM1", "-b"}},
  };
  for (const log_case& c : cases) {
    ASSERT_EQ(Scan(c.args).go_on, 1) << c.args.back();
    EXPECT_EQ(rc()->log_mode, 1);
    EXPECT_STREQ(rc()->log_file, c.log_file);
    EXPECT_STREQ(rc()->log_command, c.command);
    const char* argv[LOG_ARGV_SIZE];
    // The vector is built apart from the command text. A file name with a blank, such as "my
    // logs", stays one argument there, although the text shows it without quotes.
    int n = LogCommandArgv(rc(), "/opt/mqm/bin/dmpmqlog", argv);
    ASSERT_EQ(n, static_cast<int>(c.argv.size()) + 1);
    EXPECT_STREQ(argv[0], "/opt/mqm/bin/dmpmqlog");
    for (int i = 1; i < n; ++i)
      EXPECT_EQ(argv[i], c.argv[i - 1]);
    // The list ends in a null pointer, as the exec functions expect, so LOG_ARGV_SIZE has to leave
    // room for it.
    EXPECT_EQ(argv[n], nullptr);
    EXPECT_EQ(rc()->qm[0].connected, c.args[0] == "-m" ? 1 : 0);
  }
}

TEST_F(ParsersTest, LogParameterRefusals) {
  const std::string lsn50(50, '1');
  const std::string file256(256, 'f');
  // The first two lack the closing parenthesis. The others have a single part that is too long, a
  // position of 50 characters or a file name of 256, and the message repeats the whole parameter.
  const std::pair<std::string, std::string> cases[] = {
      {"-jdump(12", "Unrecognised log file parameter format.\n"},
      {"-jdump(1-2", "Unrecognised log file parameter format.\n"},
      {"-j(" + lsn50 + ")", "The log file parameter '(" + lsn50 + ")' is too long.\n"},
      {"-j(1-" + lsn50 + ")", "The log file parameter '(1-" + lsn50 + ")' is too long.\n"},
      {"-j" + file256, "The log file parameter '" + file256 + "' is too long.\n"},
  };
  for (const auto& [arg, message] : cases) {
    scan_outcome r = Scan({arg});
    EXPECT_EQ(r.exit_code, 2046);
    EXPECT_EQ(r.err, message);
    // A refused parameter leaves the log mode off.
    EXPECT_EQ(rc()->log_mode, 0);
  }
  // Every part at its widest overflows the 300 characters of the command.
  std::string lsn49(49, '2');
  // In the form the cases above show, the text would be 9 for the program, 52 for -m, 259 for -f
  // and 53 each for -s and -e, 426 characters in all.
  scan_outcome r = Scan(
      {"-m", std::string(48, 'M'), "-j" + std::string(255, 'f') + "(" + lsn49 + "-" + lsn49 + ")"});
  EXPECT_EQ(r.exit_code, 2046);
  EXPECT_NE(r.err.find("is too long.\n"), std::string::npos);
}

} // namespace
