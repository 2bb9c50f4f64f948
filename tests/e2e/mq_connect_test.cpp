// Connecting against qmlite: the library that cannot be used, the unknown
// queue manager, user id and password from the command line or the prompt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

class MqConnect : public testing::Test {
protected:
  e2e::qm_env qm;

  void SetUp() override {
    if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
    e2e::run_result r = qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\n");
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
    r = qm.Qmlite({"amqsput", "Q1", "QM1"}, "one\ntwo\n");
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  }
};

struct library_case {
  std::string lib; // -l value
  std::string message;
};

// A library that does not load is followed by one line that names what
// was tried and how to choose; one that loads without a verb is not.
TEST_F(MqConnect, UnusableLibraryEndsTheRunWith2012) {
  const std::string noclose = e2e::QmliteLibDir() + "/libqmlite_noclose.so";
  const std::string how = "; MQM_DLL_PATH, MQIC_DLL_PATH or MQ_INSTALLATION_PATH name the "
                          "directory, -l the library.\n";
  const std::string dir = "/nonexistent-library-dir";
  const library_case cases[] = {
      {"mqm", "Error loading MQAPI DLL mqm RC(2)\nTried 'libmqm_r.so' in '" + dir + "'" + how},
      {"", "Error loading MQAPI DLL  RC(1)\nTried 'libmqm_r.so' in '" + dir +
               "', then 'libmqic_r.so' by the system's library search" + how},
      {"/nonexistent/libmqm_r.so", "Error loading MQAPI DLL /nonexistent/libmqm_r.so RC(2)\n"
                                   "Tried '/nonexistent/libmqm_r.so'" + how},
      {noclose, "Error loading MQAPI DLL " + noclose + " RC(11)\n"},
  };
  for (const library_case& c : cases) {
    SCOPED_TRACE(c.lib);
    e2e::run_options o = qm.Options("", {"MQM_DLL_PATH=" + dir});
    std::vector<std::string> args{"-m", "QM1", "-iQ1", "-oQ2"};
    if (!c.lib.empty()) args.insert(args.end(), {"-l", c.lib});
    e2e::run_result r = qm.Trove(args, o);
    EXPECT_EQ(r.status, e2e::ExitStatus(2012)) << e2e::Describe(r);
    std::size_t at = r.err.find("Error loading");
    EXPECT_EQ(at == std::string::npos ? r.err : r.err.substr(at), c.message);
  }
  EXPECT_EQ(qm.Depth("QM1", "Q2"), 0);
}

TEST_F(MqConnect, UnknownQueueManager) {
  e2e::run_result r = qm.Trove({"-m", "NOQM", "-iQ1", "-oQ2"});
  EXPECT_EQ(r.status, e2e::ExitStatus(2058)) << e2e::Describe(r);
  EXPECT_NE(r.err.find("MQCONN on qmgr 'NOQM' returned 2058 QMgr name error.\n"),
            std::string::npos)
      << r.err;
}

struct login_case {
  const char* name;
  std::vector<std::string> args;
  e2e::stdin_kind in;
  std::string input;
  int status;     // TROVE status
  std::string err; // part of standard error
  std::string out; // part of standard output
};

TEST_F(MqConnect, UserAndPassword) {
  // Quoted: MQSC folds unquoted values to upper case.
  const std::string long_password(201, 'p');
  e2e::run_result r = qm.Qmlite(
      {"runmqsc", "QM1"}, "ALTER QMGR CHCKLOCL(REQUIRED)\nSET USER('alice') PASSWORD('s3cret')\n"
                          "SET USER('bob') PASSWORD('" + long_password + "')\n");
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  const std::string refused = "MQCONN on qmgr 'QM1' returned 2035 Not authorized.\n";
  const std::string no_prompt = "Password prompt not supported for non-stdin file\n";
  const std::string prompt = "Please enter password for QM(QM1) User(alice) >";
  using e2e::stdin_kind;
  const login_case cases[] = {
      {"right password", {"-u", "alice", "-U", "s3cret"}, stdin_kind::pipe, "", 0, "", ""},
      {"wrong password", {"-u", "alice", "-U", "wrong"}, stdin_kind::pipe, "", 2035, refused, ""},
      {"no user at all", {}, stdin_kind::pipe, "", 2035, refused, ""},
      {"prompted", {"-u", "alice"}, stdin_kind::terminal, "s3cret\n", 0, prompt, "******\n"},
      // BS, not DEL: typed before the prompt switches line editing off, a DEL
      // would be the terminal's own erase and never reach the program.
      {"prompt with backspace", {"-u", "alice"}, stdin_kind::terminal, "s3x\bcret\n", 0,
       prompt, "***\b \b****\n"},
      // The prompt takes 201 characters; the rest of the line is not read.
      {"long prompted password", {"-u", "bob"}, stdin_kind::terminal,
       long_password + "extra\n", 0, "User(bob) >", std::string(201, '*') + "\n"},
      {"prompt from a pipe", {"-u", "alice"}, stdin_kind::pipe, "s3cret\n", 2035, no_prompt, ""},
      {"prompt from a file", {"-u", "alice"}, stdin_kind::file, "s3cret\n", 2035, no_prompt, ""},
  };
  for (const login_case& c : cases) {
    SCOPED_TRACE(c.name);
    qm.Qmlite({"runmqsc", "QM1"}, "CLEAR QLOCAL(Q2)\n");
    std::vector<std::string> args{"-m", "QM1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-iQ1", "-oQ2"});
    e2e::run_options o = qm.Options(c.input);
    o.in = c.in;
    r = qm.Trove(args, o);
    EXPECT_EQ(r.status, e2e::ExitStatus(c.status)) << e2e::Describe(r);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_EQ(qm.Depth("QM1", "Q2"), c.status ? 0 : 2);
    // A password that cannot be read means no connection attempt at all.
    if (c.err == no_prompt) {
      EXPECT_EQ(r.err.find("MQCONN"), std::string::npos) << r.err;
    }
  }
}

} // namespace
