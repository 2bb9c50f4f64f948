// The command line as users meet it: usage and help displays, refusals of
// option combinations, and the argument echo.
#include <gtest/gtest.h>

#include "e2e_util.h"

namespace {

using e2e::Describe;
using e2e::Run;
using e2e::run_result;

// An exit status keeps just the low eight bits, so reason 2046 (0x7FE) reaches the caller as 0xFE,
// 254.
constexpr int kOptionsError = 2046 & 0xFF;
// Stops before the date itself, which changes with the build, so tests match this as a prefix of
// the output.
const char* const kBanner = "TROVE for IBM MQ\n  Version V9.1.1 Build date:";
// Marks the general usage display: expected after a refused argument, and expected to be absent
// when help for a single option is shown.
const char* const kTitle = "Usage: TROVE <Optional flags as below>\n";

// args is taken by value because the binary's path is inserted at the front; the caller's vector
// stays as it was and can still be printed in a failure message.
run_result Trove(std::vector<std::string> args, e2e::run_options opt = {}) {
  args.insert(args.begin(), e2e::TroveBin());
  return Run(args, opt);
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(FrameUsage, EmptyCommandLineShowsBriefUsageAndSucceeds) {
  run_result r = Trove({});
  EXPECT_EQ(r.status, 0) << Describe(r);
  // rfind with position 0 can match at the very start or not at all, which makes this a "starts
  // with" test.
  EXPECT_EQ(r.err.rfind(kBanner, 0), 0u) << Describe(r);
  EXPECT_NE(r.err.find(kTitle), std::string::npos);
  // The brief usage shows each option's first row only, and where the rest is.
  EXPECT_NE(r.err.find("[-C [A][I][a][i][d][n] Context]"), std::string::npos);
  EXPECT_EQ(r.err.find("Set identity context"), std::string::npos);
  EXPECT_NE(r.err.find(": man trove\n"), std::string::npos);
  EXPECT_EQ(Count(r.err, "TROVE for IBM MQ"), 1);
  EXPECT_TRUE(r.out.empty());
}

// A forgotten dash must not pass for a successful run in a script.
TEST(FrameUsage, StrayArgumentIsARefusal) {
  run_result r = Trove({"-m", "QM1", "iQ1"});
  EXPECT_EQ(r.status, kOptionsError) << Describe(r);
  auto at = r.err.find("'iQ1' is not a valid parameter.\n\n");
  ASSERT_NE(at, std::string::npos) << Describe(r);
  EXPECT_GT(r.err.find(kTitle), at);
  EXPECT_TRUE(r.out.empty());
}

// --help and --version on standard output with status 0; the help is the
// brief usage, whole, with no page prompt even on a long listing.
TEST(FrameUsage, LongHelpAndVersion) {
  run_result help = Trove({"--help"});
  run_result brief = Trove({});
  EXPECT_EQ(help.status, 0) << Describe(help);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out, brief.err);
  EXPECT_EQ(help.out.find("More <Press Enter>"), std::string::npos);

  run_result version = Trove({"--version"});
  EXPECT_EQ(version.status, 0) << Describe(version);
  EXPECT_EQ(version.err, "");
  // The expected text ends two digits into the date, so a rebuild on another day does not break
  // the test.
  EXPECT_EQ(version.out.rfind("trove 9.1.1 (build date 20", 0), 0u) << version.out;
  EXPECT_EQ(Count(version.out, "\n"), 1) << version.out;
}

TEST(FrameUsage, MissingArgumentIsRefusedWithBriefUsage) {
  // -i is the last argument, so no queue name follows it; the refusal then names the option
  // itself.
  run_result r = Trove({"-i"});
  EXPECT_EQ(r.status, kOptionsError) << Describe(r);
  auto at = r.err.find("-i is not a valid parameter.\n\n");
  ASSERT_NE(at, std::string::npos) << Describe(r);
  EXPECT_GT(r.err.find(kTitle), at);
}

TEST(FrameUsage, OptionHelpShowsThatOptionsRows) {
  run_result r = Trove({"-C?"});
  EXPECT_EQ(r.status, kOptionsError) << Describe(r);
  EXPECT_EQ(r.err.rfind(kBanner, 0), 0u);
  // Each match needs a newline followed by the deep indent, so a row counts once. The option's own
  // row, checked next, is indented less and is not among the seven.
  EXPECT_EQ(Count(r.err, "\n            "), 7) << r.err; // the seven sub-letter rows
  EXPECT_NE(r.err.find("        [-C [A][I][a][i][d][n] Context]\n"), std::string::npos);
  EXPECT_EQ(r.err.find(kTitle), std::string::npos);
}

TEST(FrameUsage, TopicHelpListsMatchesThenPrompts) {
  e2e::run_options opt;
  // An empty line on standard input answers the topic prompt; both runs below end at that prompt
  // and share these options.
  opt.input = "\n";
  run_result r = Trove({"-?queue"}, opt);
  EXPECT_EQ(r.status, kOptionsError) << Describe(r);
  auto rows = r.err.find("[-i <Input Queue> (Browse)]");
  auto prompt = r.err.find("Help - Enter topic:\n");
  ASSERT_NE(rows, std::string::npos) << Describe(r);
  ASSERT_NE(prompt, std::string::npos) << Describe(r);
  // Both positions were asserted to exist above, so this compares real offsets: the matching rows
  // come before the prompt.
  EXPECT_LT(rows, prompt);

  r = Trove({"-?xyz"}, opt);
  EXPECT_NE(r.err.find("Options relating to 'xyz' not found\n"), std::string::npos) << Describe(r);
  EXPECT_NE(r.err.find("Help - Enter topic:\n"), std::string::npos);
}

TEST(FrameEcho, PasswordIsMaskedInBothArgumentForms) {
  e2e::run_options opt;
  opt.env = {"OSTRA_TROVE_PARMS=1"};
  run_result r = Trove({"-Usecret", "-u", "bob", "-U", "hush", "-iQ1"}, opt);
  // The echo numbers arguments from the program at 0, so "-Usecret" is argv[1]. The option letter
  // stays readable and the six characters of the password become six stars; "hush", a separate
  // argument at argv[5], becomes four. The value of lower-case -u is no password and is echoed as
  // typed.
  EXPECT_NE(r.out.find("argv[1] = '-U******'\n"), std::string::npos) << Describe(r);
  EXPECT_NE(r.out.find("argv[3] = 'bob'\n"), std::string::npos);
  EXPECT_NE(r.out.find("argv[5] = '****'\n"), std::string::npos);
  EXPECT_EQ(r.out.find("secret"), std::string::npos);
  EXPECT_EQ(r.out.find("hush"), std::string::npos);
  EXPECT_EQ(r.err.find("secret"), std::string::npos);
}

// Combinations refused once the whole command line is known.
struct refusal {
  std::vector<std::string> args;
  // Searched for as a substring of standard error, since the banner is printed there too.
  const char* message;
  // The status as the shell sees it, already cut to eight bits.
  int status;
};

// Neither a queue manager nor in.trv is created here, so the expected message has to come from the
// option checks and not from a failed open. In the rows, -i browses and -I moves. A -f names the
// input file when no input was given yet, otherwise the output file: "-fin.trv -fout.trv" copies
// from in.trv to out.trv.
TEST(FrameChecks, CombinationsAreRefusedBeforeAnythingIsOpened) {
  const refusal cases[] = {
      {{"-R10", "-fin.trv", "-fout.trv"},
       "'Required rate' processing requires that the target is a Queue.\n", kOptionsError},
      {{"-R10:5", "-fin.trv", "-oQ2"},
       "Repeated 'Required rate' processing requires that the input is a queue.\n",
       kOptionsError},
      {{"-R10:5", "-IQ1", "-oQ2"},
       "Repeated 'Required rate' processing requires that you browse the input queue.\n",
       kOptionsError},
      {{"-R10", "-IQ1", "-IQ2", "-oQ3"},
       "'Required rate' processing requires a single input queue.\n", kOptionsError},
      {{"-R*", "-iQ1", "-oQ2", "-oQ3"},
       "'Required rate' processing with '*' requires a single target queue.\n", kOptionsError},
      {{"-iQ1", "-ds", "-oQ2"}, "Sorry, you can't specify an output queue with summary display.\n",
       kOptionsError},
      {{"-iQ1", "-dk", "-fout.trv"},
       "Sorry, you can't specify an output queue/file with the count display.\n", kOptionsError},
      {{"-oQ2"}, "Please enter either an input queue or an input file.\n", kOptionsError},
      {{"-fin.trv", "-oQ2", "-fout.trv"},
       "Please enter either an output queue or an output file, not both.\n", kOptionsError},
      {{"-iQ1", "-p", "-fout.trv"}, "Purge is not valid when you are browsing the Input Queue\n",
       kOptionsError},
      {{"-fin.trv", "-fout.trv", "-Hcolour = 'red'"},
       "SQL92 Selection is only supported when the input is a queue\n", kOptionsError},
      {{"-IQ1", "-oQ2", "-p", "-Hcolour = 'red'"},
       "The purge option is not supported when using the SQL92 selector\n", kOptionsError},
      {{"-fin.trv", "-fout.trv", "-Lm5"},
       "The use of -L parameters requires the use of file index inserts\n", kOptionsError},
      {{"-IQ1", "-ds"}, "Sumary option is not valid with move, use browse\n", kOptionsError},
      {{"-IQ1", "-dk"}, "Count option is not valid with move, use browse\n", kOptionsError},
  };
  for (const refusal& c : cases) {
    run_result r = Trove(c.args);
    // Joins the arguments again so that a failure shows which row of the table it belongs to.
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    EXPECT_EQ(r.status, c.status) << what << "\n" << Describe(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << what << "\n" << Describe(r);
    // Refused runs print no report.
    EXPECT_EQ(r.err.find("Read "), std::string::npos) << what << "\n" << Describe(r);
  }
}

// Messages rebuilt from the recovery log go to an output queue as they
// go to an output file, also on the queue manager whose log is read.
TEST(FrameRun, LogModeWritesTheRebuiltMessagesToAnOutputQueue) {
  if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite not built";
  // Each row pairs a command line with the queue manager that must receive the copies. Without -m
  // that is the default one; a second -m, given after the input queue, redirects the output alone.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"-jlog.txt", "-iQL", "-oQCOPY"}, "QM1"},
      {{"-m", "QM1", "-jlog.txt", "-iQL", "-oQCOPY"}, "QM1"},
      {{"-m", "QM1", "-jlog.txt", "-iQL", "-m", "QM2", "-oQCOPY"}, "QM2"},
  };
  for (const auto& [args, target] : cases) {
    // A new environment for each row, so the depth of 2 checked below cannot include copies put by
    // an earlier row.
    e2e::qm_env qm;
    ASSERT_EQ(qm.Qmlite({"crtmqm", "-q", "QM1"}).status, 0); // the default queue manager
    ASSERT_EQ(qm.Qmlite({"strmqm", "QM1"}).status, 0);
    ASSERT_EQ(qm.Qmlite({"runmqsc", "QM1"}, "DEFINE QLOCAL(QL)\nDEFINE QLOCAL(QCOPY)\n").status, 0);
    ASSERT_EQ(qm.MakeQmgr("QM2", "DEFINE QLOCAL(QCOPY)\n").status, 0);
    // The messages must be persistent (-P 1), because MQ does not write nonpersistent ones to the
    // recovery log and there would be nothing to rebuild.
    ASSERT_EQ(qm.Qmlite({"amqsput", "QL", "QM1", "-P", "1"}, "one\ntwo\n").status, 0);
    // The dump is taken before the run under test, so it holds the two original puts and none of
    // the copies.
    run_result log = qm.Qmlite({"dmpmqlog", "-m", "QM1"});
    ASSERT_EQ(log.status, 0) << Describe(log);
    e2e::WriteFile(qm.File("log.txt"), log.out);
    run_result r = qm.Trove(args);
    EXPECT_EQ(r.status, 0) << args[1] << "\n" << Describe(r);
    EXPECT_EQ(qm.Depth(target, "QCOPY"), 2) << args[1] << "\n" << Describe(r);
    // Files stays 0 because the output is a queue; the two messages are still counted as written.
    EXPECT_NE(r.err.find("Written - Files:   0  Messages:      2"), std::string::npos)
        << args[1] << "\n" << Describe(r);
  }
}

// The lines a run prints between the banner and its totals, and which
// totals follow.
// A file that is no log dump, empty or not, is named as the likely mistake
// and ends the run with 2142 before any output file is made.
TEST(FrameRun, LogModeRefusesAFileWithoutLogRecords) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"other text", "nothing here\n"},
      {"dump header only", "AMQ7701: DMPMQLOG command is starting.\n\n"},
  };
  for (const auto& [name, text] : cases) {
    e2e::temp_dir dir;
    e2e::WriteFile(dir.File("log.txt"), text);
    e2e::run_options o;
    // The arguments use relative names, so the working directory decides where log.txt is found
    // and where x.trv would appear.
    o.cwd = dir.path;
    run_result r = Trove({"-jlog.txt", "-iQ1", "-fx.trv"}, o);
    // 2142 less 2048 leaves 94 as the exit status.
    EXPECT_EQ(r.status, 2142 & 0xFF) << name << "\n" << Describe(r);
    const std::string searching = "Searching for messages logged on queue 'Q1'.\n";
    std::size_t at = r.err.find(searching);
    // Must stop the test on a miss, as the substr below needs a real position.
    ASSERT_NE(at, std::string::npos) << name << "\n" << Describe(r);
    // Everything after the searching line is compared in full, so an additional line of output
    // fails the test. The part before it holds the build date and is left out.
    std::string tail = r.err.substr(at + searching.size());
    // The line number prefix appears once a line was read.
    std::string prefix = text.empty() ? "" : "Line No. " + std::to_string(Count(text, "\n")) + ": ";
    // Both lines carry the prefix. The header-only text has two newlines and gives "Line No. 2: ",
    // the other text "Line No. 1: ", and the empty file no prefix at all.
    EXPECT_EQ(tail, prefix + "No MQ log records found.\n" + prefix +
                        "Are you sure file 'log.txt' is the output from DMPMQLOG ?\n")
        << name;
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.trv"))) << name;
  }
}

TEST(FrameRun, ReportLinesFollowTheOutputChosen) {
  if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite not built";
  e2e::qm_env qm;
  ASSERT_EQ(qm.Qmlite({"crtmqm", "-q", "QM1"}).status, 0);
  ASSERT_EQ(qm.Qmlite({"strmqm", "QM1"}).status, 0);
  ASSERT_EQ(qm.Qmlite({"runmqsc", "QM1"}, "DEFINE QLOCAL(Q1)\n").status, 0);
  ASSERT_EQ(qm.Qmlite({"amqsput", "Q1", "QM1"}, "a\nb\nc\n").status, 0);
  // Three messages of one byte each, "a", "b" and "c"; Files is 0 because the input is a queue.
  const std::string head = "Read    - Files:   0  Messages:      3  Bytes:           3\n";
  // All rows browse with -i, which leaves the three messages on Q1 for the next row; a move here
  // would empty the queue. With -fnull no "Written" line follows. The name with %i sets a limit of
  // one message per file, hence three files, while -La90s is shown as 1 Min 30 Secs.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-iQ1", "-fnull"}, head},
      {{"-iQ1", "-fnull", "-Vv"}, "64Bit LittleEndian\n" + head},
      {{"-iQ1", "-fm%i"},
       "Output file limits active:\n  Maximum number of messages:1\n\n" + head +
           "Written - Files:   3  Messages:      3  Bytes:           3\n"},
      {{"-iQ1", "-fs%n", "-Ls1m", "-La90s"},
       "Output file limits active:\n  Maximum file size         :1 MB \n"
       "  Maximum file age          :1 Min 30 Secs \n\n" +
           head + "Written - Files:   1  Messages:      3  Bytes:           3\n"},
  };
  for (const auto& [args, want] : cases) {
    run_result r = qm.Trove(args);
    EXPECT_EQ(r.status, 0) << args[1] << "\n" << Describe(r);
    ASSERT_EQ(r.err.rfind(kBanner, 0), 0u) << Describe(r);
    // The first blank line ends the banner, so the comparison starts two characters past it and
    // covers all the remaining output.
    EXPECT_EQ(r.err.substr(r.err.find("\n\n") + 2), want) << args[1] << "\n" << Describe(r);
  }
  // Left by the -fm%i row: %i numbers the files from 1, so the third message is in m3.
  EXPECT_TRUE(std::filesystem::exists(qm.File("m3")));
}

} // namespace
