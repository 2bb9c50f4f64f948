// Security: a password given with -U or typed at the prompt appears in no
// output, trace or file, nor in the process's command line while it runs;
// qmlite's authority records are enforced on trove's behalf; a destination
// list opens only the list files it names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reliability_util.h"

namespace {

const char* const kSecret = "S3cretPw";

class Security : public testing::Test {
protected:
  e2e::qm_env qm;

  void SetUp() override {
    if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
    e2e::run_result r =
        qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\nDEFINE QLOCAL(Q3)\n"
                           "ALTER QMGR CHCKLOCL(OPTIONAL)\n"
                           "SET USER('alice') PASSWORD('" +
                               std::string(kSecret) +
                               "')\n"
                               "SET AUTHREC OBJTYPE(QMGR) PRINCIPAL('alice') AUTHADD(CONNECT)\n"
                               "SET AUTHREC PROFILE('Q1') OBJTYPE(QUEUE) PRINCIPAL('alice') "
                               "AUTHADD(BROWSE,INQ)\n");
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
    ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q1", 1, 5).status, 0);
  }
};

struct secret_case {
  const char* name;
  std::vector<std::string> args; // after -m QM1 -u alice
  e2e::stdin_kind in;
  const char* typed;
  int status;
};

class SecretNeverShown : public Security, public testing::WithParamInterface<secret_case> {};

TEST_P(SecretNeverShown, InNoStreamTraceOrFile) {
  const secret_case& c = GetParam();
  std::string out = qm.File("out.trv"), trace = qm.File("trace.txt");
  std::vector<std::string> args{"-m", "QM1", "-u", "alice", "-iQ1", "-F" + out, "-va"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  e2e::run_options o = qm.Options(c.typed, {"TROVE_TRACE=" + trace, "OSTRA_TROVE_PARMS=1"});
  o.in = c.in;
  e2e::run_result r = qm.Trove(args, o);
  ASSERT_EQ(r.status, e2e::ExitStatus(c.status)) << e2e::Describe(r);
  for (const std::string& text : {r.out, r.err, e2e::ReadFile(trace), e2e::ReadFile(out)})
    EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
  EXPECT_NE(e2e::ReadFile(trace), "") << "the trace was written";
  // The echo of the arguments, or of the typing, shows one asterisk a character.
  EXPECT_NE(r.out.find("********"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, SecretNeverShown,
    testing::Values(
        secret_case{"SeparateArgument", {"-U", kSecret}, e2e::stdin_kind::closed, "", 0},
        secret_case{
            "AttachedWithColon", {"-U:" + std::string(kSecret)}, e2e::stdin_kind::closed, "", 0},
        secret_case{
            "WrongPassword", {"-U", std::string(kSecret) + "x"}, e2e::stdin_kind::closed, "", 2035},
        secret_case{"TypedAtThePrompt", {}, e2e::stdin_kind::terminal, "S3cretPw\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Security, ThePasswordLeavesTheCommandLine) {
  // Without -u the password goes unused, but it is on the command line all
  // the same; the operating-system user may move the messages.
  rel::child run =
      rel::Start({e2e::TroveBin(), "-m", "QM1", "-U", kSecret, "-IQ1", "-oQ2", "-D", "300"},
                 qm.Options(), qm.File("trove"));
  ASSERT_GT(run.pid, 0);
  // Once a message is got, the options have long been read.
  ASSERT_TRUE(rel::WaitDepthAtMost(qm, "QM1", "Q1", 4));
  std::string cmdline = e2e::ReadFile("/proc/" + std::to_string(run.pid) + "/cmdline");
  e2e::run_result r = rel::Finish(&run);
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  EXPECT_NE(cmdline.find("-U"), std::string::npos) << "read while running";
  EXPECT_EQ(cmdline.find(kSecret), std::string::npos) << cmdline;
}

struct authority_case {
  const char* name;
  std::vector<std::string> args;
  int status;
};

class Authority : public Security, public testing::WithParamInterface<authority_case> {};

// alice may connect, and browse and inquire Q1: nothing else.
TEST_P(Authority, RecordsAreEnforcedAndNothingMoves) {
  std::vector<std::string> args{"-m", "QM1", "-u", "alice", "-U", kSecret};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  e2e::run_result r = qm.Trove(args);
  EXPECT_EQ(r.status, e2e::ExitStatus(GetParam().status)) << e2e::Describe(r);
  EXPECT_EQ(qm.Depth("QM1", "Q1"), 5);
  EXPECT_EQ(qm.Depth("QM1", "Q2"), 0);
}

INSTANTIATE_TEST_SUITE_P(Records, Authority,
                         testing::Values(authority_case{"BrowseAllowed", {"-iQ1", "-fnull"}, 0},
                                         authority_case{"GetRefused", {"-IQ1", "-fnull"}, 2035},
                                         authority_case{"PutRefused", {"-iQ1", "-oQ2"}, 2035},
                                         authority_case{
                                             "OtherQueueRefused", {"-iQ3", "-fnull"}, 2035}),
                         [](const auto& info) { return std::string(info.param.name); });

// A list names queues and further list files: a line is never a command, and
// an included name is found beside the file that names it, not in the
// working directory.
TEST(ListFiles, OpenOnlyTheFilesTheyName) {
  if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
  e2e::qm_env qm;
  ASSERT_EQ(qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\nDEFINE QLOCAL(Q3)\n").status,
            0);
  ASSERT_EQ(rel::PutNumbered(qm, "QM1", "Q1", 1, 3).status, 0);
  std::filesystem::create_directory(qm.File("lists"));
  e2e::WriteFile(qm.File("lists/main.txt"), "Q2\nfile:more.txt\n");
  e2e::WriteFile(qm.File("lists/more.txt"), "Q2\n");
  e2e::WriteFile(qm.File("more.txt"), "Q3\n"); // a decoy in the working directory
  e2e::run_result r = qm.Trove({"-m", "QM1", "-iQ1", "-ofile:lists/main.txt"});
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  EXPECT_EQ(qm.Depth("QM1", "Q3"), 0) << "the decoy was not read";

  e2e::WriteFile(qm.File("lists/bad.txt"), "$(touch pwned)\n`touch pwned`\n;touch pwned\n");
  r = qm.Trove({"-m", "QM1", "-iQ1", "-ofile:lists/bad.txt"});
  EXPECT_NE(r.status, 0) << e2e::Describe(r);
  EXPECT_FALSE(std::filesystem::exists(qm.File("pwned")));
  EXPECT_FALSE(std::filesystem::exists(qm.File("lists/pwned")));
  EXPECT_EQ(qm.Depth("QM1", "Q1"), 3);
}

} // namespace
