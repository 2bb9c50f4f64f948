// The option scanner, the option table and the handlers of the general,
// display, message, file, queue manager and pacing options.
#include <cinttypes>
#include <cstring>
#include <functional>
#include <regex>
#include <set>

#include "frame/option_table.h"
#include "frame/usage_table.h"
#include "ground/option_letters.h"
#include "runtime/format.h"
#include "runtime_test_support.h"
#include "scan_support.h"

namespace {

using Args = std::vector<std::string>;
// Exit code of refused options and of help requests alike. An empty command line or a stray
// argument ends with 0 instead, so tests check the code as well as go_on.
constexpr int kOptionsError = 2046;

// The usage rows of letter as the refusals show them (banner already out).
std::string UsageOf(char letter) {
  // The banner flag is set so that ShowUsage leaves the banner out, and the whole console state is
  // put back so that a later scan isn't affected. Letter 0 gives the brief usage. The text is
  // captured from descriptor 2, standard error.
  console_state saved = g_console;
  g_console.banner_shown = 1;
  std::string text = Capture(2, [&] { ShowUsage(letter); });
  g_console = saved;
  return text;
}

using OptionsTest = ScanTest;

TEST_F(OptionsTest, OptionStringComesFromTheTableWithEachLetterOnce) {
  char text[128];
  ASSERT_EQ(BuildOptionString(text, sizeof text), 85);
  EXPECT_STREQ(
      text,
      "a:A:b:c:C:d:D:e:E:f:F:g:G:hH:i:I:l:j:kKL:m:n:o:O:pP:qr:R:s:S:$:t:T:u:U:v:V:w:x:X:z:?:");
  EXPECT_EQ(BuildOptionString(text, 85), -1) << "no room for the terminator";
  std::set<char> seen;
  for (const option_def& def : OptionTable) {
    EXPECT_TRUE(seen.insert(def.letter).second) << "letter repeats: " << def.letter;
    EXPECT_NE(def.handler, nullptr) << def.letter;
    EXPECT_EQ(FindOption(def.letter), &def);
  }
  EXPECT_EQ(FindOption(':'), nullptr);
  EXPECT_EQ(FindOption('y'), nullptr);
}

// Every option but the diagnostic one and help has rows in the usage text.
TEST_F(OptionsTest, EveryDocumentedOptionHasUsageRows) {
  for (const option_def& def : OptionTable) {
    bool rows = false;
    for (const usage_row& row : UsageTable)
      rows = rows || row.key == def.letter;
    bool hidden = def.family == option_family::diagnostics || def.family == option_family::help;
    EXPECT_EQ(rows, !hidden) << def.letter;
  }
}

// One input queue, told apart by the argument forms.
TEST_F(OptionsTest, ArgumentFormsNameTheSameQueue) {
  // A colon before the value is dropped, whether it is joined to the letter or starts the next
  // argument, and a slash works like a dash. The form with -q has to stay last, because the checks
  // after the loop look at the context that the last scan left.
  const Args forms[] = {{"-iQ1"}, {"-i", "Q1"}, {"-i:Q1"}, {"/iQ1"}, {"-i", ":Q1"}, {"-qiQ1"}};
  for (const Args& args : forms) {
    scan_outcome r = Scan(args);
    ASSERT_EQ(r.go_on, 1) << args[0] << r.err;
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_NE(rc()->in_list, nullptr);
    // One entry after each of the six scans also shows that every scan starts with an empty list
    // and doesn't add to the one before.
    EXPECT_EQ(rc()->in_list->used, 1);
    EXPECT_EQ(Name48(rc()->in_list->entries[0].ObjectName), "Q1") << args[0];
  }
  EXPECT_TRUE(rc()->opts & QUIET);
  EXPECT_EQ(g_console.quiet, 1);
}

TEST_F(OptionsTest, LettersWithoutArgumentShareOneArgument) {
  ASSERT_EQ(Scan({"-qph"}).go_on, 1);
  // Masking with the three bits and comparing with all of them requires each to be set; a plain
  // test for non-zero would pass with one.
  EXPECT_EQ(rc()->opts & (QUIET | PURGE | STRIP_HEADERS), QUIET | PURGE | STRIP_HEADERS);
}

// An empty command line asks for the brief usage and exits 0; a stray word
// (a forgotten dash) is named and refused, so that a script sees a failure.
TEST_F(OptionsTest, EmptyCommandLineShowsBriefUsageAndStrayArgumentsAreRefused) {
  std::string brief = UsageOf(0);
  scan_outcome empty = Scan({});
  EXPECT_EQ(empty.go_on, 0);
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.err, brief);
  const std::pair<Args, std::string> stray[] = {
      {{"iQ1"}, "iQ1"},     {{"-m", "QM1", "iQ1"}, "iQ1"}, {{"-iQ1", "extra"}, "extra"},
      {{"-iQ1", "-"}, "-"}, {{"-iQ1", "/"}, "/"},          {{"-q", "x", "-iQ1"}, "x"},
  };
  for (const auto& [args, word] : stray) {
    scan_outcome r = Scan(args);
    EXPECT_EQ(r.go_on, 0) << word;
    EXPECT_EQ(r.exit_code, kOptionsError) << word;
    EXPECT_EQ(r.err, "'" + word + "' is not a valid parameter.\n\n" + brief) << word;
  }
}

// --help and --version are whole arguments wherever an option may stand;
// as the value of an option they are that value.
TEST_F(OptionsTest, LongHelpAndVersionEndTheScanWithSuccess) {
  std::string brief = UsageOf(0);
  for (const Args& args : {Args{"--help"}, Args{"-iQ1", "--help"}}) {
    scan_outcome r = Scan(args);
    EXPECT_EQ(r.go_on, 0);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("TROVE for IBM MQ\n", 0), 0u);
    EXPECT_EQ(WithoutBanner(r.out), brief); // on standard output, unpaged
  }
  scan_outcome version = Scan({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_TRUE(
      std::regex_match(version.out, std::regex("trove 9\\.1\\.1 \\(build date 20[0-9]{2}-"
                                               "(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])\\)\n")))
      << version.out;
  scan_outcome value = Scan({"-s", "--help", "-iQ1"});
  EXPECT_EQ(value.go_on, 1) << value.err;
  EXPECT_EQ(value.out, "");
}

TEST_F(OptionsTest, UnknownLettersAndMissingArgumentsAreNamed) {
  std::string brief = UsageOf(0);
  const std::pair<Args, std::string> cases[] = {
      {{"-i"}, "-i is not a valid parameter.\n\n"},
      {{"-y"}, "-y is not a valid parameter.\n\n"},
      {{"-:"}, "-: is not a valid parameter.\n\n"},
      {{"-qy"}, "-y is not a valid parameter.\n\n"},
      {{"-iQ1", "-o"}, "-o is not a valid parameter.\n\n"},
      {{"-?"}, ""},
  };
  for (const auto& [args, message] : cases) {
    scan_outcome r = Scan(args);
    EXPECT_EQ(r.go_on, 0);
    EXPECT_EQ(r.exit_code, kOptionsError);
    EXPECT_EQ(r.err, message + brief) << args.back();
  }
}

TEST_F(OptionsTest, HelpRequestsShowTheRowsOfTheirOption) {
  // A question mark asks for help on the letter before it, in the same argument, after a colon or
  // as the next argument. It also works after letters that take no argument, such as q and p. The
  // case "-qi?" must stay last for the check after the loop.
  const std::pair<Args, char> cases[] = {
      {{"-q?"}, 'q'},  {{"-p?"}, 'p'}, {{"-i?"}, 'i'},  {{"-i", "?"}, 'i'},
      {{"-i:?"}, 'i'}, {{"-C?"}, 'C'}, {{"-qi?"}, 'i'},
  };
  for (const auto& [args, letter] : cases) {
    std::string rows = UsageOf(letter);
    scan_outcome r = Scan(args);
    EXPECT_EQ(r.go_on, 0);
    EXPECT_EQ(r.exit_code, kOptionsError);
    EXPECT_EQ(r.err, rows) << args[0];
  }
  EXPECT_EQ(rc()->opts & QUIET, QUIET) << "-q of -qi? was handled before the request";
}

TEST_F(OptionsTest, QuestionMarksStartInteractiveHelp) {
  // The type is written out for both elements because a range over a braced list needs them to
  // have one type.
  for (const Args& args : {Args{"-??"}, Args{"-?", "?"}}) {
    scan_outcome r = Scan(args);
    EXPECT_EQ(r.exit_code, kOptionsError);
    EXPECT_EQ(r.err, "Help - Enter topic:\n");
  }
  // Text after the question mark is looked up as a topic first; when nothing is found, the prompt
  // for a topic follows.
  scan_outcome r = Scan({"-?xyz"});
  EXPECT_EQ(r.exit_code, kOptionsError);
  EXPECT_EQ(r.err, "Options relating to 'xyz' not found\nHelp - Enter topic:\n");
}

TEST_F(OptionsTest, EchoMasksThePasswordInEveryForm) {
  ScopedEnv env("OSTRA_TROVE_PARMS", "1");
  const std::pair<Args, std::string> cases[] = {
      {{"-Usecret"}, "argv[1] = '-U******'\n"},
      {{"-U", "secret"}, "argv[1] = '-U'\nargv[2] = '******'\n"},
      {{"-qUsecret"}, "argv[1] = '-qU******'\n"},
      {{"-U:pw"}, "argv[1] = '-U:**'\n"},
      {{"/Upw"}, "argv[1] = '/U**'\n"},
      {{"-i", "-Ux"}, "argv[1] = '-i'\nargv[2] = '-Ux'\n"},
      {{"-iQ1", "-U", "pw", "-oQ2"},
       "argv[1] = '-iQ1'\nargv[2] = '-U'\nargv[3] = '**'\nargv[4] = '-oQ2'\n"},
      {{"-u", "-U"}, "argv[1] = '-u'\nargv[2] = '-U'\n"},
  };
  for (const auto& [args, expected] : cases) {
    Args argv_text = args;
    argv_text.insert(argv_text.begin(), "trove");
    std::vector<char*> argv;
    for (std::string& a : argv_text)
      argv.push_back(a.data());
    std::string out =
        Capture(1, [&] { EchoArguments(static_cast<int>(argv.size()), argv.data()); });
    EXPECT_EQ(out, "argv[0] = 'trove'\n" + expected);
  }
  ScopedEnv off("OSTRA_TROVE_PARMS", nullptr);
  char arg0[] = "trove";
  char* argv[] = {arg0, nullptr};
  EXPECT_EQ(Capture(1, [&] { EchoArguments(1, argv); }), "");
}

// Flag letters: the bits each sets in opts and opts2.
struct flag_case {
  // The command line without the program name.
  Args args;
  // The bits the letters must set in opts. Bits beyond these fail the test too, apart from
  // CONTEXT_SET_ALL.
  std::uint32_t opts;
  // As for opts, but here no extra bit is let through.
  std::uint32_t opts2;
};

TEST_F(OptionsTest, FlagLettersSetTheirBits) {
  // Some rows show how letters combine. "-dK" sets a bit in each word, "-dxtestA" goes on to read
  // A after the word, and "-OS(x)a" reads the letter after the closing bracket. "-ds-" adds a
  // second bit by its trailing dash.
  const flag_case cases[] = {
      {{"-h"}, STRIP_HEADERS, 0},
      {{"-p"}, PURGE, 0},
      {{"-q"}, QUIET, 0},
      {{"-F", "x"}, FORCE_OVERWRITE, 0},
      {{"-da"}, FMT_ASCII_COLS, 0},
      {{"-dA"}, FMT_ASCII_LINES, 0},
      {{"-dc"}, APPLDATA_CHAR, 0},
      {{"-dC"}, SUMMARY_CORRELID, 0},
      {{"-dH"}, 0, NO_HEADER},
      {{"-di"}, MSG_INDEX, 0},
      {{"-dk"}, 0, COUNT},
      {{"-dK"}, QUIET, COUNT},
      {{"-dM"}, SUMMARY_MSGID, 0},
      {{"-dN"}, 0, NO_MQMD},
      {{"-dp"}, 0, FMT_PRINTABLE},
      {{"-dr"}, 0, FMT_RAW},
      {{"-ds"}, SUMMARY, 0},
      {{"-ds-"}, SUMMARY, SUMMARY_NO_QSTATUS},
      {{"-dt"}, 0, FMT_TEXT},
      {{"-dT"}, SHOW_TIME_ON_Q, 0},
      {{"-dxtestA"}, FMT_ASCII_LINES, 0},
      {{"-Oa"}, 0, ASYNC_PUT},
      {{"-OB"}, 0, NO_BACKOUT_REQUEUE},
      {{"-Oe"}, 0, EXCLUSIVE},
      {{"-OF"}, 0, NO_FORCE_RFH2},
      {{"-OI"}, 0, INDIVIDUAL_QUEUES},
      {{"-Or"}, 0, READ_AHEAD},
      {{"-OT"}, 0, FULL_DATA},
      {{"-OS(x)a"}, 0, FULL_DATA | ASYNC_PUT},
      {{"-Dr"}, DELAY_RELATIVE, 0},
      {{"-c", "1208"}, CONVERT, 0},
      {{"-IQ1"}, GET, 0},
  };
  for (const flag_case& c : cases) {
    scan_outcome r = Scan(c.args);
    ASSERT_EQ(r.go_on, 1) << c.args[0] << r.err;
    EXPECT_EQ(rc()->opts & c.opts, c.opts) << c.args[0];
    EXPECT_EQ(rc()->opts2 & c.opts2, c.opts2) << c.args[0];
    // CONTEXT_SET_ALL is taken out of the comparison because a context flag may be present without
    // the row's letters asking for it; the context test below checks those flags exactly.
    EXPECT_EQ(rc()->opts & ~(c.opts | CONTEXT_SET_ALL), 0u) << c.args[0];
    EXPECT_EQ(rc()->opts2 & ~c.opts2, 0u) << c.args[0];
  }
  // Kept out of the table because this form sets a field of its own and not a bit in either word.
  Scan({"-dxtest"});
  EXPECT_EQ(rc()->format_test, 1);
}

// Whatever context was chosen before, -C leaves only its own letter's bit.
TEST_F(OptionsTest, ContextLetterReplacesEveryContextFlag) {
  std::uint32_t context = 0;
  for (const sub_letter& row : kContextLetters.rows)
    context |= row.bit;
  for (const sub_letter& earlier : kContextLetters.rows) {
    for (const sub_letter& row : kContextLetters.rows) {
      ASSERT_EQ(Scan({std::string("-C") + earlier.letter, "-C", {row.letter}}).go_on, 1);
      EXPECT_EQ(rc()->opts & context, row.bit) << earlier.letter << row.letter;
    }
  }
}

// Numeric and text fields: arguments → the value recorded.
struct field_case {
  Args args;
  // Returns a wide integer so that fields of different types, from counters to the separator
  // character, fit into one table.
  std::function<std::int64_t(const run_context*)> field;
  std::int64_t want;
};

TEST_F(OptionsTest, ValuesAreRecorded) {
  // The argument counts in units of 1024 bytes, so 4 gives 4096. 99999999 x 1024 would not fit
  // into 32 bits and is held at 2147483647.
  auto buffer = [](const run_context* c) { return c->buffer_size; };
  auto txn = [](const run_context* c) { return c->txn_limit; };
  // Any negative value is stored as -1: both -1 and -7 end up the same, while 0 is kept as a value
  // of its own.
  auto wait = [](const run_context* c) { return c->wait_secs; };
  // Digits are read up to the first other character, so "-dw12a" gives 12. Without digits the
  // width is 0, for which the file writer uses 25.
  auto width = [](const run_context* c) { return c->data_width; };
  // The relative form falls back to 100 when its number is missing or 0. Without the r the number
  // is taken as it stands, a minus sign included.
  auto delay = [](const run_context* c) { return c->delay; };
  auto ccsid = [](const run_context* c) { return c->conv_ccsid; };
  // The part after the colon is read as hexadecimal, so "500:311" gives 0x311, which is 785. A
  // missing part or a 0 gives 546.
  auto encoding = [](const run_context* c) { return c->conv_encoding; };
  auto rate = [](const run_context* c) { return c->rate; };
  // The two halves of -R are count and seconds, and a star is stored as -1 in its half. "*:60"
  // gives -1 and 60, "5:*" puts -1 here, and a count alone leaves 0.
  auto rate_secs = [](const run_context* c) { return c->rate_secs; };
  // A number after s is optional and 1000 is used without one. With t the number counts seconds,
  // and "-vt60s" reads 60 up to the letter.
  auto every_msgs = [](const run_context* c) { return c->status_every_msgs; };
  auto every_secs = [](const run_context* c) { return c->status_every_secs; };
  auto verbose = [](const run_context* c) { return c->verbose; };
  auto debug = [](const run_context* c) { return c->debug; };
  auto sep = [](const run_context* c) { return c->queue_sep; };
  const field_case cases[] = {
      {{"-b", "4"}, buffer, 4096},
      {{"-b", "99999999"}, buffer, 2147483647},
      {{"-t", "50"}, txn, 50},
      {{"-t", "x"}, txn, 0},
      {{"-w", "-1"}, wait, -1},
      {{"-w", "-7"}, wait, -1},
      {{"-w", "0"}, wait, 0},
      {{"-w", "30"}, wait, 30},
      {{"-dw40"}, width, 40},
      {{"-dw"}, width, 0},
      {{"-dw12a"}, width, 12},
      {{"-Dr"}, delay, 100},
      {{"-Dr0"}, delay, 100},
      {{"-Dr250"}, delay, 250},
      {{"-D-500"}, delay, -500},
      {{"-D", "20"}, delay, 20},
      {{"-c", "1208"}, ccsid, 1208},
      {{"-c", "1208"}, encoding, 546},
      {{"-c", "500:311"}, encoding, 0x311},
      {{"-c", "500:0"}, encoding, 546},
      {{"-R", "100"}, rate, 100},
      {{"-R", "100"}, rate_secs, 0},
      {{"-R", "*:60"}, rate, -1},
      {{"-R", "*:60"}, rate_secs, 60},
      {{"-R", "5:*"}, rate_secs, -1},
      {{"-vs500"}, every_msgs, 500},
      {{"-vs"}, every_msgs, 1000},
      {{"-vt60s"}, every_secs, 60},
      {{"-vt60s"}, verbose, VERBOSE_STATUS},
      {{"-vadr"}, verbose, 11},
      {{"-Vmx-tv"}, debug, 11},
      {{"-$+"}, sep, '+'},
  };
  for (const field_case& c : cases) {
    scan_outcome r = Scan(c.args);
    ASSERT_EQ(r.go_on, 1) << c.args[0] << r.err;
    EXPECT_EQ(c.field(rc()), c.want) << c.args[0] << " " << c.args.back();
  }
}

TEST_F(OptionsTest, TextArgumentsPointIntoTheCommandLine) {
  ASSERT_EQ(Scan({"-a", "ab", "-l", "libx.so", "-u", "me", "-U", "pw"}).go_on, 1);
  EXPECT_STREQ(rc()->fopen_mode, "ab");
  EXPECT_STREQ(rc()->qm[0].lib_name, "libx.so");
  EXPECT_STREQ(rc()->qm[0].user_id, "me");
  EXPECT_STREQ(rc()->qm[0].password, "pw");
  // Both files may be named on one command line; the first becomes the input and the second the
  // output.
  ASSERT_EQ(Scan({"-f", "in.txt", "-F", "out.txt"}).go_on, 1);
  EXPECT_STREQ(rc()->in_file, "in.txt");
  EXPECT_STREQ(rc()->out_file, "out.txt");
  // 255 characters is the longest file name accepted; the refusal table below holds the other side
  // of the limit with 256.
  std::string longest(255, 'n');
  ASSERT_EQ(Scan({"-f", longest}).go_on, 1);
  EXPECT_EQ(rc()->in_file, longest);
}

TEST_F(OptionsTest, AttributeOverridesStartFromTheDefaultDescriptor) {
  // Four separate options fill one descriptor, and attr_flags collects one bit for each. Fields
  // without a bit, such as the message type here, keep their default value.
  ASSERT_EQ(Scan({"-Ap:5", "-Ac:1208", "-Ae:-1", "-Af:MQSTR"}).go_on, 1);
  const MQMD* md = rc()->attr_md;
  ASSERT_NE(md, nullptr);
  EXPECT_EQ(md->Priority, 5);
  EXPECT_EQ(md->CodedCharSetId, 1208);
  EXPECT_EQ(md->Expiry, -1);
  // The format is filled up with NULs and not blanks. Comparing eight counted bytes shows that; a
  // comparison as a C string would stop after "MQSTR".
  EXPECT_EQ(std::string(md->Format, 8), std::string("MQSTR\0\0\0", 8));
  EXPECT_EQ(md->MsgType, MQMT_DATAGRAM);
  EXPECT_EQ(rc()->attr_flags, ATTR_PRIORITY | ATTR_CCSID | ATTR_EXPIRY | ATTR_FORMAT);

  // A format that is too long is cut at eight characters without a refusal, unlike queue names,
  // which are refused. The type names are accepted in either case.
  ASSERT_EQ(Scan({"-Af:TOOLONGFORMAT", "-At:reply"}).go_on, 1);
  md = rc()->attr_md;
  EXPECT_EQ(std::string(md->Format, 8), "TOOLONGF");
  EXPECT_EQ(md->MsgType, MQMT_REPLY);
  EXPECT_EQ(md->Priority, MQPRI_PRIORITY_AS_Q_DEF) << "a new run starts from the defaults";

  // The slash splits the value into queue manager and queue. Naming a reply queue also makes the
  // message a request, so the message type bit is set although no -At was given.
  ASSERT_EQ(Scan({"-Ar:QM1/RQ"}).go_on, 1);
  md = rc()->attr_md;
  EXPECT_EQ(Name48(md->ReplyToQMgr), "QM1");
  EXPECT_EQ(Name48(md->ReplyToQ), "RQ");
  EXPECT_EQ(md->MsgType, MQMT_REQUEST);
  EXPECT_EQ(rc()->attr_flags, ATTR_REPLY_Q | ATTR_MSGTYPE);
  for (const char* type : {"REQUEST", "Datagram", "report"}) {
    ASSERT_EQ(Scan({std::string("-At:") + type}).go_on, 1);
    EXPECT_NE(rc()->attr_md->MsgType, MQMT_REPLY) << type;
  }
}

TEST_F(OptionsTest, TwoQueueManagersShareTheQueues) {
  // Options after the second -m belong to the second queue manager. The queue named between the
  // two decides the direction: with -i there, input uses index 0 and output index 1, and with -o
  // there it is the other way round.
  ASSERT_EQ(Scan({"-m", "QM1", "-iQ1", "-m", "QM2", "-oQ2"}).go_on, 1);
  EXPECT_STREQ(rc()->qm[0].qmgr_name, "QM1");
  EXPECT_STREQ(rc()->qm[1].qmgr_name, "QM2");
  EXPECT_EQ(rc()->in_qm, 0);
  EXPECT_EQ(rc()->out_qm, 1);

  ASSERT_EQ(Scan({"-m", "QM1", "-oQ1", "-m", "QM2", "-iQ2"}).go_on, 1);
  EXPECT_EQ(rc()->in_qm, 1);
  EXPECT_EQ(rc()->out_qm, 0);

  // Names are compared with their case, so QM1 and qm1 count as two; the refusal table shows QM1
  // given twice being turned down. The user id is kept per queue manager, which is why -u may
  // appear once for each.
  ASSERT_EQ(Scan({"-m", "QM1", "-u", "A", "-iQ", "-m", "qm1", "-u", "B", "-l", "L"}).go_on, 1);
  EXPECT_STREQ(rc()->qm[0].user_id, "A");
  EXPECT_STREQ(rc()->qm[1].user_id, "B");
  EXPECT_STREQ(rc()->qm[1].lib_name, "L");

  // A log file stands in for the first queue manager, so that one is marked connected from the
  // start. Output goes to the second although no -o is given.
  ASSERT_EQ(Scan({"-m", "QM1", "-jdump.txt", "-iQ", "-m", "QM2"}).go_on, 1);
  EXPECT_EQ(rc()->out_qm, 1);
  EXPECT_EQ(rc()->log_mode, 1);
  EXPECT_EQ(rc()->qm[0].connected, 1) << "the log is read without connecting";

  // 48 characters fill an MQ name completely; 49 is refused in the table below.
  ASSERT_EQ(Scan({"-m", std::string(48, 'M')}).go_on, 1);
  EXPECT_EQ(std::string(rc()->qm[0].qmgr_name), std::string(48, 'M'));
}

TEST_F(OptionsTest, SpecialOptionsPrintAtOnce) {
  scan_outcome r = Scan({"-OS(CFH3)"});
  EXPECT_EQ(r.out, "CFH3 Processing Active\n");
  EXPECT_EQ(rc()->cfh_flags, CFH3_PROCESSING);
  EXPECT_TRUE(rc()->opts2 & FULL_DATA);
  // The word in brackets is compared with its case: in lower case it prints nothing and sets no
  // flag, but the S itself still sets FULL_DATA.
  r = Scan({"-OS(cfh3)"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(rc()->cfh_flags, 0u);
  EXPECT_TRUE(rc()->opts2 & FULL_DATA);

  r = Scan({"-v!"});
  EXPECT_EQ(r.err, "sizeof(MQLONG) '4'\nsizeof(char *) '8'\n");

  // With the zone at UTC, the local and UTC readings of each example date must give the same
  // number. The current time in the expected text is a constant too, so this check rests on the
  // scan running with a fixed clock.
  ScopedEnv tz("TZ", "UTC");
  r = Scan({"-VT"});
  EXPECT_EQ(r.err, "Current Time:1419508800\n"
                   "Local Time  :Thu Dec 25 12:00:00 2014\n\n"
                   "Example Date 20141225 120000 is 1419508800 as local time \n"
                   "Example Date 20141225 120000 is 1419508800 as UTC time \n"
                   "Example Date 20150625 120000 is 1435233600 as local time \n"
                   "Example Date 20150625 120000 is 1435233600 as UTC time \n");
  EXPECT_EQ(rc()->debug, DEBUG_TIME_EXAMPLES);
  r = Scan({"-VT", "-Vm"});
  // Searching from the front and from the back must end at the same place, so a second copy of the
  // text, brought on by another -V, would fail.
  EXPECT_EQ(r.err.find("Current Time:"), r.err.rfind("Current Time:")) << "printed once";
}

// Refusals: arguments → the whole text on standard error.
struct refusal_case {
  Args args;
  // Compared as the complete error text together with the usage rows, so line ends and any extra
  // output count as well.
  std::string message;
  char usage; // the option whose usage rows follow (after the banner), or 0
};

TEST_F(OptionsTest, RefusalsPrintTheirTextAndEndWith2046) {
  // Several rows sit just past a limit: 49 characters for queue and queue manager names, 256 for a
  // file name. "-dAA" shows that a repeated layout letter is refused like a second one. In "-Ux -m
  // Q -Uy" the first -m doesn't begin a new queue manager, so both passwords belong to the same
  // one and the second is refused.
  const refusal_case cases[] = {
      {{"-dAp"}, "Please enter only one display option, 'A', 'p' or 't'\n", 0},
      {{"-dAA"}, "Please enter only one display option, 'A', 'p' or 't'\n", 0},
      {{"-dxyz"}, "I did not understand display parameter\n\n", 'd'},
      {{"-dq"}, "I did not understand your display parameter 'q'\n\n", 'd'},
      {{"-CAI"}, "The context parameter can only be a single letter\n\n", 'C'},
      {{"-Cx"}, "I did not understand your context parameter\n\n", 'C'},
      {{"-Oz"}, "I did not understand your options parameter 'z'\n\n", 'O'},
      {{"-OS(CFH3"}, "I did not understand your options parameter 'C'\n\n", 'O'},
      {{"-vz"}, "Unrecognised verbose option 'z'\n", 'v'},
      {{"-Ax:1"}, "Unrecognised 'A' flag 'x'\n", 0},
      {{"-Ac5"}, "':' missing as second character in parameter '-A c5'\n", 0},
      {{"-A", ""}, "':' missing as second character in parameter '-A '\n", 0},
      {{"-At:bad"}, "Unrecognised -At: parameter 'bad'\n", 0},
      {{"-Ar:" + std::string(49, 'R')},
       "The Queue name '" + std::string(49, 'R') + "' is too long.\n",
       0},
      {{"-Ar:" + std::string(49, 'M') + "/R"},
       "The Queue Manager part of reply queue '" + std::string(49, 'M') + "/R' is too long.\n",
       0},
      {{"-Ar:M/" + std::string(49, 'R')},
       "The Queue name part of reply queue 'M/" + std::string(49, 'R') + "' is too long.\n",
       0},
      {{"-fa", "-fb", "-fc"}, "Sorry, you can only specify one input and one output file\n", 0},
      {{"-f", std::string(256, 'n')},
       "The file name '" + std::string(256, 'n') + "' is too long.\n",
       0},
      {{"-lx", "-ly"}, "-l parameter specifified more than once for the same Queue Manaager\n", 0},
      {{"-ux", "-uy"}, "-u parameter specifified more than once for the same Queue Manaager\n", 0},
      {{"-Ux", "-m", "Q", "-Uy"},
       "-U parameter specifified more than once for the same Queue Manaager\n",
       0},
      {{"-iQ1", "-m", "QM1", "-m", "QM2", "-oQ2"},
       "Sorry, if you are using two Queue Managers then -m must be the first parameter.\n",
       0},
      {{"-m", "QM1", "-iQ", "-m", "QM1"}, "Sorry, the Queue Manager names must be different.\n", 0},
      {{"-m", "QM1", "-iQ1", "-oQ2", "-m", "QM2"},
       "Sorry, you can not specify both input and output queues before the second -m parameter.\n",
       0},
      {{"-m", "QM1", "-m", "QM2"},
       "Sorry, you must at least specify an input or output queue before the second -m "
       "parameter.\n",
       0},
      {{"-m", "QM1", "-j*", "-m", "QM2"},
       "Please specify the name of the queue to search the log for using the -i parameter.\n",
       0},
      {{"-m", "A", "-iQ", "-m", "B", "-oQ", "-m", "C"},
       "Sorry, you can only specify at most two Queue Managers\n",
       0},
      {{"-m", std::string(49, 'M')},
       "The Queue Manager name '" + std::string(49, 'M') + "' is too long.\n",
       0},
      {{"-jdump(12"}, "Unrecognised log file parameter format.\n", 0},
      {{"-Lx"}, "Unrecognised -L parameter 'x'\n", 0},
      {{"-nx:"}, "Unrecognised -nx parameter.\n\n", 'n'},
  };
  for (const refusal_case& c : cases) {
    // Letter 0 has to be handled apart, since UsageOf(0) would return the brief usage and not an
    // empty string. The banner is put in front because UsageOf leaves it out, while a refusal that
    // goes on to usage rows prints it first.
    std::string usage = c.usage ? BannerText() + UsageOf(c.usage) : "";
    scan_outcome r = Scan(c.args);
    // A refusal anywhere on the command line stops the run, even when the options before it were
    // accepted, as in the rows with two queue managers.
    EXPECT_EQ(r.go_on, 0) << c.args[0];
    EXPECT_EQ(r.exit_code, kOptionsError) << c.args[0];
    EXPECT_EQ(r.err, c.message + usage) << c.args[0];
  }
}

} // namespace
