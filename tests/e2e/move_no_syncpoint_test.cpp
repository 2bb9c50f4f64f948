// Moves outside syncpoint (-t 0): every message delivered once, what is
// removed, moves without browse authority, and a message that arrives
// behind the cursor. The failed puts and files, and the inverted range,
// are cases of tests/cases/.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reliability_util.h"

namespace {

using e2e::Describe;
using e2e::ExitStatus;

std::vector<std::string> Numbered(std::initializer_list<int> numbers) {
  std::vector<std::string> payloads;
  for (int i : numbers) payloads.push_back(rel::Payload(i));
  return payloads;
}

class NoSyncpointMove : public testing::Test {
protected:
  e2e::qm_env qm;

  void SetUp() override {
    if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
    e2e::run_result r = qm.MakeQmgr(
        "QM1", "DEFINE QLOCAL(SRC)\nDEFINE QLOCAL(SRC2)\nDEFINE QLOCAL(FULL3) MAXDEPTH(3)\n"
               "DEFINE QLOCAL(OK)\n");
    ASSERT_EQ(r.status, 0) << Describe(r);
  }
  void Refill(int count) {
    qm.Qmlite({"runmqsc", "QM1"},
              "CLEAR QLOCAL(SRC)\nCLEAR QLOCAL(SRC2)\nCLEAR QLOCAL(FULL3)\nCLEAR QLOCAL(OK)\n");
    ASSERT_EQ(rel::PutNumbered(qm, "QM1", "SRC", 1, count).status, 0);
  }
  std::vector<std::string> On(const std::string& queue) {
    return rel::QueuePayloads(qm, "QM1", queue);
  }
  e2e::run_result Move(std::vector<std::string> args) {
    args.insert(args.begin(), {"-m", "QM1", "-ISRC", "-t0"});
    return qm.Trove(args, qm.Options());
  }
};

// What a move outside syncpoint delivers and removes: every message once,
// selected messages only (the others stay), or under -p the unwanted ones
// removed; from one queue into a file, or from two queues at once.
TEST_F(NoSyncpointMove, DeliversEachMessageOnceAndRemovesWhatItShould) {
  struct move_case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> left, moved;
  };
  const move_case cases[] = {
      {"all", {"-oOK"}, {}, Numbered({1, 2, 3, 4, 5})},
      {"selected", {"-oOK", "-r2.."}, Numbered({1}), Numbered({2, 3, 4, 5})},
      {"selected, purge", {"-oOK", "-r2..", "-p"}, {}, Numbered({2, 3, 4, 5})},
      {"to a file", {"-Fout.trv"}, {}, Numbered({1, 2, 3, 4, 5})},
      {"two queues", {"-ISRC2", "-oOK"}, {}, Numbered({1, 2, 3, 4, 5, 6, 7})},
  };
  for (const move_case& c : cases) {
    SCOPED_TRACE(c.name);
    Refill(5);
    bool two = c.args[0] == "-ISRC2";
    if (two) {
      ASSERT_EQ(rel::PutNumbered(qm, "QM1", "SRC2", 6, 2).status, 0);
    }
    e2e::run_result r = Move(c.args);
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(On("SRC"), c.left);
    if (two) {
      EXPECT_EQ(On("SRC2"), std::vector<std::string>{});
    }
    std::vector<std::string> moved = c.args[0] == "-Fout.trv"
                                         ? rel::FilePayloads(e2e::ReadFile(qm.File("out.trv")))
                                         : On("OK");
    std::sort(moved.begin(), moved.end()); // two queues interleave
    EXPECT_EQ(moved, c.moved);
    EXPECT_EQ(rel::ReportedMessages(r.err, "Written"), static_cast<int>(c.moved.size()));
  }
}

// A user who may get but not browse the queue still moves every message:
// then each one in a unit of work of its own. The authority that is
// missing is the one named.
TEST_F(NoSyncpointMove, WithoutBrowseAuthorityEachMessageIsItsOwnUnit) {
  struct authority_case {
    const char* granted;
    std::string notes;
  };
  const std::string browse =
      "Cannot open queue 'SRC' for browse. Each message is moved in a unit of work of its own, "
      "TROVE will continue.\n";
  const std::string inquire = "Cannot open queue 'SRC' for inquire. Backout requeue processing "
                              "is disabled, TROVE will continue.\n";
  const authority_case cases[] = {
      {"GET,BROWSE,INQ", ""},
      {"GET,INQ", browse},
      {"GET,BROWSE", inquire},
      {"GET", inquire + browse},
  };
  for (const authority_case& c : cases) {
    SCOPED_TRACE(c.granted);
    Refill(3);
    e2e::run_result r = qm.Qmlite(
        {"runmqsc", "QM1"},
        "ALTER QMGR CHCKLOCL(OPTIONAL)\nSET USER('alice') PASSWORD('pw')\n"
        "SET AUTHREC OBJTYPE(QMGR) PRINCIPAL('alice') AUTHADD(CONNECT)\n"
        "DELETE AUTHREC PROFILE('SRC') OBJTYPE(QUEUE) PRINCIPAL('alice')\n"
        "SET AUTHREC PROFILE('SRC') OBJTYPE(QUEUE) PRINCIPAL('alice') AUTHADD(" +
            std::string(c.granted) +
            ")\n"
            "SET AUTHREC PROFILE('FULL3') OBJTYPE(QUEUE) PRINCIPAL('alice') AUTHADD(PUT,SETALL,PASSALL)\n");
    ASSERT_EQ(r.status, 0) << Describe(r);
    ASSERT_EQ(rel::PutNumbered(qm, "QM1", "SRC", 4, 2).status, 0);
    r = Move({"-u", "alice", "-U", "pw", "-oFULL3"});
    EXPECT_EQ(r.status, ExitStatus(2053)) << Describe(r);
    std::size_t banner_end = r.err.find("\n\n");
    EXPECT_EQ(r.err.substr(banner_end + 2, c.notes.size()), c.notes) << r.err;
    EXPECT_EQ(On("FULL3"), Numbered({1, 2, 3}));
    EXPECT_EQ(On("SRC"), Numbered({4, 5}));
  }
}

// A move browses, so a message arriving with a higher priority than the
// one under the cursor lies behind it; the move must still take it, from
// one queue or from two consumed at once.
TEST_F(NoSyncpointMove, TakesAMessageThatArrivesBehindTheCursor) {
  const std::vector<std::string> inputs[] = {{"-ISRC"}, {"-ISRC", "-ISRC2"}};
  for (const std::vector<std::string>& in : inputs) {
    SCOPED_TRACE(std::to_string(in.size()) + " input queues");
    Refill(3);
    std::vector<std::string> argv{e2e::TroveBin(), "-m", "QM1", "-oOK", "-t0", "-w", "-1"};
    argv.insert(argv.end(), in.begin(), in.end());
    rel::child c = rel::Start(argv, qm.Options(), qm.File("waiting"));
    ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(rel::WaitDepthAtMost(qm, "QM1", "SRC", 0));
    e2e::run_result put =
        qm.Qmlite({"amqsput", "SRC", "QM1", "-p", "9"}, rel::Payload(4) + "\n");
    ASSERT_EQ(put.status, 0) << Describe(put);
    bool taken = false;
    for (int i = 0; i < 600 && !taken; ++i) {
      taken = qm.Depth("QM1", "OK") == 4;
      if (!taken) rel::Sleep(50);
    }
    kill(c.pid, SIGTERM); // the wait is endless
    e2e::run_result r = rel::Finish(&c);
    EXPECT_TRUE(taken) << Describe(r);
    EXPECT_EQ(On("SRC"), std::vector<std::string>{});
    std::vector<std::string> moved = On("OK"); // in priority order
    std::sort(moved.begin(), moved.end());
    EXPECT_EQ(moved, Numbered({1, 2, 3, 4}));
  }
}

} // namespace
