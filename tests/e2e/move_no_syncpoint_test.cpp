// Moves outside syncpoint (-t 0): a message leaves its queue only after it
// was delivered, so a put or a file that fails leaves it on the source
// queue, and the report counts only the copies that arrived. Also the
// inverted message range, which must not end the run at its last message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// The totals lines of a report, as the program prints them.
std::string Totals(int read, int written_files, int written) {
  char text[200];
  std::snprintf(text, sizeof text,
                "Read    - Files:   0  Messages: %6d  Bytes: %11d\n"
                "Written - Files: %3d  Messages: %6d  Bytes: %11d\n",
                read, read * 11, written_files, written, written * 11);
  return text;
}

// From the first failure text to the end of standard error.
std::string Tail(const e2e::run_result& r, const std::string& from) {
  std::size_t at = r.err.find(from);
  return at == std::string::npos ? "<no '" + from + "' in>\n" + r.err : r.err.substr(at);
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

// Five messages towards a queue that takes three: the fourth stays where
// it was, and only the puts that worked are counted.
TEST_F(NoSyncpointMove, AFailedPutLeavesTheMessageOnTheSourceAndIsNotCounted) {
  struct put_case {
    const char* name;
    std::vector<std::string> args;
    std::string tail; // standard error from the failure on
    std::vector<std::string> ok;
  };
  const put_case cases[] = {
      {"one queue", {"-oFULL3"}, "MQPUT(FULL3) failed RC(2053) Queue full\n" + Totals(4, 0, 3), {}},
      // Message 4 reached OK only: it stays on SRC too, so a rerun gives OK
      // one duplicate rather than FULL3 a loss.
      {"distribution list",
       {"-oFULL3", "-oOK"},
       "MQPUT(FULL3) failed RC(2053) Queue full\n" + Totals(4, 0, 7),
       Numbered({1, 2, 3, 4})},
      {"each queue by itself",
       {"-oFULL3", "-oOK", "-OI"},
       "MQPUT(FULL3) failed RC(2053) Queue full\n" + Totals(4, 0, 7),
       Numbered({1, 2, 3, 4})},
      // Context is saved only by a destructive get: each message is then a
      // unit of work of its own, and the failed one is backed out.
      {"context passed",
       {"-oFULL3", "-Ca"},
       "MQPUT(FULL3) failed RC(2053) Queue full\n" + Totals(4, 0, 3) +
           "\nOperation rolled back, completed operations as follows:\n" + Totals(3, 0, 3),
       {}},
      // Several queues are consumed by callbacks: a unit of work per message.
      {"two input queues",
       {"-ISRC2", "-oFULL3"},
       "MQPUT(FULL3) failed RC(2053) Queue full\n" + Totals(4, 0, 3) +
           "\nOperation rolled back, completed operations as follows:\n" + Totals(3, 0, 3),
       {}},
  };
  for (const put_case& c : cases) {
    SCOPED_TRACE(c.name);
    Refill(5);
    e2e::run_result r = Move(c.args);
    EXPECT_EQ(r.status, ExitStatus(2053)) << Describe(r);
    EXPECT_EQ(Tail(r, "MQPUT("), c.tail);
    EXPECT_EQ(On("FULL3"), Numbered({1, 2, 3}));
    EXPECT_EQ(On("SRC"), Numbered({4, 5}));
    EXPECT_EQ(On("OK"), c.ok);
  }
}

// An output file that cannot be opened, is refused, or cannot take the
// data: every message stays on the queue, none is counted as written.
TEST_F(NoSyncpointMove, AFileThatFailsLeavesEveryMessageOnTheQueue) {
  struct file_case {
    const char* name;
    std::string arg;
    int status;
    std::string tail;
  };
  const std::string existing = qm.File("existing.trv");
  const file_case cases[] = {
      {"existing file, no answer",
       "-f" + existing,
       ExitStatus(2208),
       "File '" + existing + "' already exists.\n\n" + Totals(1, 0, 0)},
      {"directory missing",
       "-f/nonexistent/x.trv",
       ExitStatus(2208),
       "Can not open output file '/nonexistent/x.trv'\n\n" + Totals(1, 0, 0)},
      // Opened, but the data never reach it.
      {"device full",
       "-F/dev/full",
       ExitStatus(2102),
       "Error flushing data to file '/dev/full'RC(28)\n" + Totals(1, 1, 0)},
  };
  for (const file_case& c : cases) {
    SCOPED_TRACE(c.name);
    Refill(3);
    e2e::WriteFile(existing, "keep me\n");
    e2e::run_options o = qm.Options();
    o.in = e2e::stdin_kind::closed;
    std::vector<std::string> args{"-m", "QM1", "-ISRC", "-t0", c.arg};
    e2e::run_result r = qm.Trove(args, o);
    EXPECT_EQ(r.status, c.status) << Describe(r);
    EXPECT_EQ(Tail(r, c.tail.substr(0, c.tail.find('\n'))), c.tail);
    EXPECT_EQ(On("SRC"), Numbered({1, 2, 3}));
    EXPECT_EQ(e2e::ReadFile(existing), "keep me\n");
  }
}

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

// -G i turns the whole outcome round, the range included: the messages
// outside the range are selected, and its end does not end the run.
TEST_F(NoSyncpointMove, InvertedRangeSelectsWhatLiesOutsideIt) {
  struct range_case {
    std::vector<std::string> args;
    std::vector<std::string> copied;
  };
  const range_case cases[] = {
      {{"-r3..5"}, Numbered({3, 4, 5})},
      {{"-r3..5", "-Gi:"}, Numbered({1, 2, 6, 7, 8})},
      {{"-r#2"}, Numbered({1, 2})},
      {{"-r#2", "-Gi:"}, Numbered({3, 4, 5, 6, 7, 8})},
      {{"-r4"}, Numbered({4})},
      {{"-r4", "-Gi:"}, Numbered({1, 2, 3, 5, 6, 7, 8})},
      {{"-r7..", "-Gi:"}, Numbered({1, 2, 3, 4, 5, 6})},
  };
  Refill(8);
  for (const range_case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    qm.Qmlite({"runmqsc", "QM1"}, "CLEAR QLOCAL(OK)\n");
    std::vector<std::string> args{"-m", "QM1", "-iSRC", "-oOK"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    e2e::run_result r = qm.Trove(args);
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(On("OK"), c.copied);
  }
}

} // namespace
