// Queue to file, file to queue and queue to queue against qmlite: every
// descriptor field survives, copies leave the source, moves empty it, and
// lists reach every destination.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

// One message with every descriptor field away from its default, written as
// an unload writes it (names padded to their field width). Expiry stays
// unlimited and BackoutCount 0: the queue manager owns those two.
const char* const kAllFields =
    "* TROVE\n"
    "\n"
    "A VER 2\nA RPT 16\nA MST 1\nA EXP -1\nA FDB 259\nA ENC 273\nA CCS 500\n"
    "A FMT MYFORMAT\nA PRI 7\nA PER 1\n"
    "A MSI 0102030405060708090A0B0C0D0E0F101112131415161718\n"
    "A COI 1112131415161718191A1B1C1D1E1F202122232425262728\n"
    "A BOC 0\n"
    "A RTQ REPLY.Q                                         \n"
    "A RTM REPLY.QM                                        \n"
    "A USR someuser    \n"
    "A ACC 0A0B0C0D00000000000000000000000000000000000000000000000000000000\n"
    "A AIX 6964656E74697479206461746120202020202020202020202020202020202020\n"
    "A PAT 28\nA PAN SomeApplication             \nA PTD 20240229\nA PTT 23595999\n"
    "A AOX 4F524947\n"
    "A GRP 2122232425262728292A2B2C2D2E2F303132333435363738\n"
    "A MSQ 3\nA OFF 0\nA MSF 8\nA ORL 5\n"
    "X 68656C6C6F00FF\n"
    "\n";

const char* const kQueues = "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\nDEFINE QLOCAL(Q3)\n"
                            "DEFINE QLOCAL(Q4)\nDEFINE QLOCAL(Q5)\nDEFINE QLOCAL(Q6)\n";

class MqTransfer : public testing::Test {
protected:
  e2e::qm_env qm;

  void SetUp() override {
    if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
    e2e::run_result r = qm.MakeQmgr("QM1", kQueues);
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  }
  void Ok(const std::vector<std::string>& args) {
    e2e::run_result r = qm.Trove(args);
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  }
  // The message blocks of a queue, browsed into a file.
  std::string Unload(const std::string& queue, const std::string& qmgr = "QM1") {
    std::string file = qm.File(qmgr + "." + queue + ".trv");
    e2e::run_result r = qm.Trove({"-m", qmgr, "-i" + queue, "-F" + file});
    EXPECT_EQ(r.status, 0) << e2e::Describe(r);
    return e2e::FileBody(e2e::ReadFile(file));
  }
  void PutLines(const std::string& queue, int count) {
    std::string lines;
    for (int i = 1; i <= count; ++i) lines += "message number " + std::to_string(i) + "\n";
    e2e::run_result r = qm.Qmlite({"amqsput", queue, "QM1"}, lines);
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  }
};

TEST_F(MqTransfer, EveryDescriptorFieldSurvivesLoadAndUnload) {
  e2e::WriteFile(qm.File("all.trv"), kAllFields);
  Ok({"-m", "QM1", "-oQ1", "-f" + qm.File("all.trv"), "-CA"});
  std::string once = Unload("Q1");
  EXPECT_EQ(once, e2e::FileBody(kAllFields));
  Ok({"-m", "QM1", "-oQ2", "-f" + qm.File("QM1.Q1.trv"), "-CA"});
  EXPECT_EQ(Unload("Q2"), once);
  EXPECT_EQ(qm.Depth("QM1", "Q1"), 1); // unloading browses
}

struct route_case {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> targets; // queues that receive the messages
  int source_left;
};

TEST_F(MqTransfer, CopyMoveAndDistribution) {
  const route_case cases[] = {
      {"copy", {"-iQ1", "-oQ2"}, {"Q2"}, 5},
      {"distribution list", {"-iQ1", "-oQ2", "-oQ3", "-oQ4"}, {"Q2", "Q3", "Q4"}, 5},
      {"each queue by itself", {"-iQ1", "-oQ5", "-oQ6", "-OI"}, {"Q5", "Q6"}, 5},
      {"move", {"-IQ1", "-oQ3"}, {"Q3"}, 0},
  };
  PutLines("Q1", 5);
  std::string original = Unload("Q1");
  for (const route_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& q : c.targets)
      qm.Qmlite({"runmqsc", "QM1"}, "CLEAR QLOCAL(" + q + ")\n");
    std::vector<std::string> args{"-m", "QM1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    e2e::run_result r = qm.Trove(args);
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
    EXPECT_NE(r.err.find("Messages:      5"), std::string::npos) << r.err;
    for (const std::string& q : c.targets) EXPECT_EQ(Unload(q), original) << q;
    EXPECT_EQ(qm.Depth("QM1", "Q1"), c.source_left);
  }
}

// Larger than the first buffer (4096 bytes): each is got again once the
// buffer has grown, whether browsed or got.
TEST_F(MqTransfer, MessagesLargerThanTheBuffer) {
  e2e::run_result r = qm.Qmlite({"amqsput", "Q1", "QM1", "-n", "3", "-s", "100000"});
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  for (const char* input : {"-iQ1", "-IQ1"}) {
    SCOPED_TRACE(input);
    qm.Qmlite({"runmqsc", "QM1"}, "CLEAR QLOCAL(Q2)\n");
    r = qm.Trove({"-m", "QM1", input, "-oQ2"});
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
    EXPECT_NE(r.err.find("Messages:      3  Bytes:     300,000"), std::string::npos) << r.err;
    EXPECT_EQ(qm.Depth("QM1", "Q2"), 3);
  }
  EXPECT_EQ(qm.Depth("QM1", "Q1"), 0);
}

// A message the queue manager cannot convert comes back as it was stored,
// with a warning: it is copied unconverted, not taken for a failed get.
TEST_F(MqTransfer, ConversionWarningsStillCopyTheMessage) {
  e2e::run_result r = qm.Qmlite({"amqsput", "Q1", "QM1", "-n", "2", "-s", "50", "-f", ""});
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  r = qm.Trove({"-m", "QM1", "-IQ1", "-c", "37", "-oQ2"});
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  EXPECT_EQ(qm.Depth("QM1", "Q2"), 2);
  EXPECT_EQ(qm.Depth("QM1", "Q1"), 0);
}

TEST_F(MqTransfer, BetweenTwoQueueManagers) {
  e2e::run_result r = qm.MakeQmgr("QM2", "DEFINE QLOCAL(QB)\n");
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  PutLines("Q1", 3);
  std::string original = Unload("Q1");
  Ok({"-m", "QM1", "-IQ1", "-m", "QM2", "-oQB"});
  EXPECT_EQ(Unload("QB", "QM2"), original);
  EXPECT_EQ(qm.Depth("QM1", "Q1"), 0);
}

TEST_F(MqTransfer, LibraryWithoutCallbacksStillConnects) {
  PutLines("Q1", 2);
  Ok({"-m", "QM1", "-l", e2e::QmliteLibDir() + "/libqmlite_nocb.so", "-iQ1", "-oQ2"});
  EXPECT_EQ(qm.Depth("QM1", "Q2"), 2);
}

// The first connection attempt names the program; a queue manager that
// refuses that MQCNO version is connected on the second attempt without it.
TEST_F(MqTransfer, ApplicationNameAndTheOlderConnectOptions) {
  struct cno_case {
    const char* max_version;
    bool named;
  };
  for (const cno_case& c : {cno_case{"8", true}, cno_case{"6", false}}) {
    SCOPED_TRACE(c.max_version);
    qm.Qmlite({"runmqsc", "QM1"},
              std::string("ALTER QMGR MAXCNOVER(") + c.max_version + ")\nCLEAR QLOCAL(Q2)\n");
    e2e::WriteFile(qm.File("one.trv"), kAllFields);
    e2e::run_result r = qm.Trove({"-m", "QM1", "-oQ2", "-f" + qm.File("one.trv"), "-Cd", "-va"});
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
    EXPECT_NE(r.err.find("MQCONN on qmgr 'QM1' returned 0 OK.\n"), std::string::npos) << r.err;
    std::string body = Unload("Q2");
    EXPECT_EQ(body.find("A PAN Ostra Software TROVE") != std::string::npos, c.named) << body;
  }
}


// A summary or a null output needs no message data, unless the selection
// looks into it: then the data is read, a search finds what it should, and
// a message larger than the buffer is no reason to read past its end.
TEST_F(MqTransfer, SelectionByContentReadsTheDataOfASummaryOrANullOutput) {
  e2e::run_result r = qm.Qmlite({"amqsput", "Q1", "QM1"}, "alpha one\nbeta two\nalpha three\n");
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  r = qm.Qmlite({"amqsput", "Q1", "QM1", "-n", "1", "-s", "4000000"});
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> shown; // on standard error
  } cases[] = {
      {{"-ds-", "-salpha"},
       {"Smallest Message : 9 bytes \n", "Biggest  Message : 11 bytes \n"}},
      {{"-ds-", "-x616C706861"}, {"Smallest Message : 9 bytes \n"}},
      {{"-fnull", "-salpha"}, {"Read    - Files:   0  Messages:      4"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"-m", "QM1", "-iQ1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    r = qm.Trove(args);
    ASSERT_EQ(r.status, 0) << e2e::Describe(r);
    for (const std::string& text : c.shown)
      EXPECT_NE(r.err.find(text), std::string::npos) << text << e2e::Describe(r);
  }
  EXPECT_EQ(qm.Depth("QM1", "Q1"), 4);
}


// A message taken to the null output whose backout count has reached the
// queue's threshold goes to the backout queue whole, data included.
TEST_F(MqTransfer, RequeueFromANullRunKeepsTheData) {
  e2e::run_result r = qm.Qmlite({"runmqsc", "QM1"}, "DEFINE QLOCAL(BQ)\n"
                                                    "DEFINE QLOCAL(POISON) BOTHRESH(1) BOQNAME(BQ)\n"
                                                    "DEFINE QLOCAL(SHUT) PUT(DISABLED)\n");
  ASSERT_EQ(r.status, 0) << e2e::Describe(r);
  PutLines("POISON", 1);
  r = qm.Trove({"-m", "QM1", "-IPOISON", "-oSHUT"}); // fails and backs out: BackoutCount 1
  ASSERT_NE(r.status, 0) << e2e::Describe(r);
  Ok({"-m", "QM1", "-IPOISON", "-fnull"});
  EXPECT_EQ(qm.Depth("QM1", "POISON"), 0);
  std::string kept = Unload("BQ");
  EXPECT_NE(kept.find("X 6D657373616765206E756D6265722031\n"), std::string::npos) << kept;
}

} // namespace
