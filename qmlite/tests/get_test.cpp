// MQGET and the limits MQPUT enforces, as IBM MQ documents them.
#include <chrono>
#include <cstring>
#include <thread>

#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

// Tests here work through h_ and q_, a connection and a handle on Q1 that they can put, browse and
// get with. GoogleTest builds a new fixture object for each test, so cursor and handle values held
// in members do not carry over from one to the next.
class GetTest : public OneQueueTest {
protected:
  // A failed ASSERT in this helper returns only from the helper; the calling test runs on and is
  // still marked failed.
  void PutPriority(const std::string& data, MQLONG priority) {
    MQMD md = MQMD_DEFAULT;
    md.Priority = priority;
    ASSERT_EQ(Put(h_, q_, data, MQPMO_NO_SYNCPOINT, &md).rc, MQRC_NONE);
  }
};

TEST_F(GetTest, HigherPriorityFirstThenArrivalOrder) {
  PutPriority("a0", 0);
  PutPriority("b5", 5);
  PutPriority("c0", 0);
  PutPriority("d9", 9);
  PutPriority("e5", 5);
  // Priorities 9, 5, 5, 0, 0 come off in that order. Within 5, b5 was put before e5, and within 0,
  // a0 before c0.
  EXPECT_EQ(Drain(h_, "Q1"), (std::vector<std::string>{"d9", "b5", "e5", "a0", "c0"}));
}

TEST_F(GetTest, BrowseFirstAndNextLeaveMessagesInPlace) {
  for (const char* m : {"m1", "m2", "m3"})
    ASSERT_EQ(Put(h_, q_, m).rc, MQRC_NONE);
  std::string data;
  std::vector<std::string> seen;
  ASSERT_EQ(Get(h_, q_, data, MQGMO_BROWSE_FIRST).rc, MQRC_NONE);
  seen.push_back(data);
  // Any reason other than MQRC_NONE ends the loop, so it is the comparison of the whole list that
  // catches a browse that stopped early.
  while (Get(h_, q_, data, MQGMO_BROWSE_NEXT).rc == MQRC_NONE)
    seen.push_back(data);
  EXPECT_EQ(seen, (std::vector<std::string>{"m1", "m2", "m3"}));
  // BROWSE_FIRST starts again; the messages are all still there.
  ASSERT_EQ(Get(h_, q_, data, MQGMO_BROWSE_FIRST).rc, MQRC_NONE);
  EXPECT_EQ(data, "m1");
  EXPECT_EQ(InquireInt(h_, "Q1", MQIA_CURRENT_Q_DEPTH), 3);
}

TEST_F(GetTest, MessageUnderCursorIsGotOrReported2034WhenAnotherTookIt) {
  for (const char* m : {"m1", "m2", "m3"})
    ASSERT_EQ(Put(h_, q_, m).rc, MQRC_NONE);
  std::string data;
  ASSERT_EQ(Get(h_, q_, data, MQGMO_BROWSE_FIRST).rc, MQRC_NONE);
  ASSERT_EQ(Get(h_, q_, data, MQGMO_BROWSE_NEXT).rc, MQRC_NONE);
  ASSERT_EQ(data, "m2");
  // This get removes m2 from the queue, leaving m1 behind the cursor and m3 ahead of it.
  ASSERT_EQ(Get(h_, q_, data, MQGMO_MSG_UNDER_CURSOR).rc, MQRC_NONE);
  EXPECT_EQ(data, "m2");
  // The cursor keeps its place: browse next continues with m3.
  ASSERT_EQ(Get(h_, q_, data, MQGMO_BROWSE_NEXT).rc, MQRC_NONE);
  EXPECT_EQ(data, "m3");
  MQHCONN other;
  MQHOBJ oq;
  ASSERT_EQ(Connect(other).rc, MQRC_NONE);
  ASSERT_EQ(Open(other, "Q1", MQOO_INPUT_SHARED, oq).rc, MQRC_NONE);
  // The second connection takes m3, the message the first handle's cursor now rests on, so the
  // next get under that cursor has nothing to return.
  std::vector<std::string> taken = Drain(other, "Q1");
  EXPECT_EQ(taken, (std::vector<std::string>{"m1", "m3"}));
  EXPECT_EQ(Get(h_, q_, data, MQGMO_MSG_UNDER_CURSOR).rc, MQRC_NO_MSG_UNDER_CURSOR);
  Disconnect(other);
}

TEST_F(GetTest, WaitReturnsAMessagePutMeanwhile) {
  // The putter makes its own connection because the main thread is busy waiting on h_. The sleep
  // gives that get time to start waiting; should the put win the race, the get still finds the
  // message.
  std::thread putter([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    MQHCONN h;
    MQHOBJ q;
    ASSERT_EQ(Connect(h).rc, MQRC_NONE);
    ASSERT_EQ(Open(h, "Q1", MQOO_OUTPUT, q).rc, MQRC_NONE);
    ASSERT_EQ(Put(h, q, "late").rc, MQRC_NONE);
    Disconnect(h);
  });
  std::string data;
  // EXPECT, not ASSERT: an early return would destroy a thread that is still joinable, which
  // terminates the whole test program.
  EXPECT_EQ(Get(h_, q_, data, MQGMO_NO_SYNCPOINT, nullptr, 65536, 20000).rc, MQRC_NONE);
  EXPECT_EQ(data, "late");
  putter.join();
}

TEST_F(GetTest, WaitOnAnEmptyQueueEndsWith2033AfterTheInterval) {
  const auto start = std::chrono::steady_clock::now();
  std::string data;
  EXPECT_EQ(Get(h_, q_, data, MQGMO_NO_SYNCPOINT, nullptr, 65536, 300).rc, MQRC_NO_MSG_AVAILABLE);
  // The bound is 10 ms under the 300 ms asked for, so small timer differences do not fail the
  // test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
}

TEST_F(GetTest, TruncationFailsOrIsAcceptedWithTheFullLength) {
  ASSERT_EQ(Put(h_, q_, "0123456789").rc, MQRC_NONE);
  std::string data;
  MQLONG len = 0;
  // The buffer holds 4 of the 10 bytes. The data is cut to fit, but len reports the full length,
  // from which a caller can size a second attempt.
  Reply r = Get(h_, q_, data, MQGMO_NO_SYNCPOINT, nullptr, 4, 0, &len);
  EXPECT_EQ(r.cc, MQCC_WARNING);
  EXPECT_EQ(r.rc, MQRC_TRUNCATED_MSG_FAILED);
  EXPECT_EQ(len, 10);
  EXPECT_EQ(data, "0123");
  EXPECT_EQ(InquireInt(h_, "Q1", MQIA_CURRENT_Q_DEPTH), 1); // still there
  r = Get(h_, q_, data, MQGMO_ACCEPT_TRUNCATED_MSG, nullptr, 4, 0, &len);
  EXPECT_EQ(r.cc, MQCC_WARNING);
  EXPECT_EQ(r.rc, MQRC_TRUNCATED_MSG_ACCEPTED);
  EXPECT_EQ(len, 10);
  EXPECT_EQ(InquireInt(h_, "Q1", MQIA_CURRENT_Q_DEPTH), 0); // removed
}

TEST_F(GetTest, BrowseCursorStaysWhenTruncationFails) {
  ASSERT_EQ(Put(h_, q_, "long message").rc, MQRC_NONE);
  std::string data;
  EXPECT_EQ(Get(h_, q_, data, MQGMO_BROWSE_NEXT, nullptr, 2).rc, MQRC_TRUNCATED_MSG_FAILED);
  // Had the failed browse moved the cursor onto the only message, this one would look past it and
  // find none.
  EXPECT_EQ(Get(h_, q_, data, MQGMO_BROWSE_NEXT).rc, MQRC_NONE);
  EXPECT_EQ(data, "long message");
}

TEST_F(GetTest, MatchByMsgIdCorrelIdAndGroupId) {
  struct Case {
    const char *msgid, *correlid, *groupid, *data;
  } const puts[] = {
      {"ID1", "C1", "G1", "one"}, {"ID2", "C2", "G1", "two"}, {"ID3", "C2", "G2", "three"}};
  for (const auto& p : puts) {
    MQMD md = MQMD_DEFAULT;
    md.Version = MQMD_VERSION_2;
    // Only the characters are copied, without the NUL. The rest of the id keeps the zeros of
    // MQMD_DEFAULT, on the put and the match side alike, so whole fields compare equal.
    std::memcpy(md.MsgId, p.msgid, std::strlen(p.msgid));
    std::memcpy(md.CorrelId, p.correlid, std::strlen(p.correlid));
    std::memcpy(md.GroupId, p.groupid, std::strlen(p.groupid));
    ASSERT_EQ(Put(h_, q_, p.data, MQPMO_NO_SYNCPOINT, &md).rc, MQRC_NONE);
  }
  // A null expect means no message may match. Options combine as "and": ID1 with C2 finds nothing,
  // since ID1 was put with C1. C2 alone fits two messages, and the earlier one, "two", is
  // returned.
  struct Match {
    MQLONG options;
    const char *msgid, *correlid, *groupid, *expect;
  } const cases[] = {
      {MQMO_MATCH_MSG_ID, "ID2", "", "", "two"},
      {MQMO_MATCH_CORREL_ID, "", "C2", "", "two"},
      {MQMO_MATCH_GROUP_ID, "", "", "G2", "three"},
      {MQMO_MATCH_MSG_ID | MQMO_MATCH_CORREL_ID, "ID1", "C2", "", nullptr},
      {MQMO_NONE, "ID3", "", "", "one"}, // ids given but not matched
  };
  for (const auto& c : cases) {
    // MQGET writes the returned message's ids into the descriptor, so each case needs a new one.
    MQMD md = MQMD_DEFAULT;
    md.Version = MQMD_VERSION_2;
    std::memcpy(md.MsgId, c.msgid, std::strlen(c.msgid));
    std::memcpy(md.CorrelId, c.correlid, std::strlen(c.correlid));
    std::memcpy(md.GroupId, c.groupid, std::strlen(c.groupid));
    MQGMO gmo = MQGMO_DEFAULT;
    // MatchOptions is a version 2 field of the structure.
    gmo.Version = MQGMO_VERSION_2;
    // Browsing from the first message leaves all three in place and restarts the cursor, which
    // keeps the cases independent of each other.
    gmo.Options = MQGMO_BROWSE_FIRST;
    gmo.MatchOptions = c.options;
    char buf[32];
    MQLONG len = 0, cc, rc;
    MQGET(h_, q_, &md, &gmo, sizeof buf, buf, &len, &cc, &rc);
    if (c.expect == nullptr) {
      EXPECT_EQ(rc, MQRC_NO_MSG_AVAILABLE) << c.msgid << "/" << c.correlid;
    } else {
      ASSERT_EQ(rc, MQRC_NONE) << c.msgid << "/" << c.correlid << "/" << c.groupid;
      EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), c.expect);
    }
  }
}

TEST_F(GetTest, ExpiredMessagesAreRemovedNotReturned) {
  MQMD md = MQMD_DEFAULT;
  md.Expiry = 1; // a tenth of a second
  ASSERT_EQ(Put(h_, q_, "short lived", MQPMO_NO_SYNCPOINT, &md).rc, MQRC_NONE);
  MQMD lasting = MQMD_DEFAULT;
  lasting.Expiry = 36000;
  ASSERT_EQ(Put(h_, q_, "lasting", MQPMO_NO_SYNCPOINT, &lasting).rc, MQRC_NONE);
  // 300 ms is well past the 100 ms life of the first message, while the second has an hour.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string data;
  MQMD got = MQMD_DEFAULT;
  ASSERT_EQ(Get(h_, q_, data, MQGMO_NO_SYNCPOINT, &got).rc, MQRC_NONE);
  EXPECT_EQ(data, "lasting");
  // The descriptor returns the time left, not the value put: somewhat below 36000 after the sleep.
  EXPECT_GT(got.Expiry, 0);
  EXPECT_LE(got.Expiry, 36000);
  // Only one message was got, so a depth of 0 shows that the expired one is gone too, not just
  // skipped.
  EXPECT_EQ(InquireInt(h_, "Q1", MQIA_CURRENT_Q_DEPTH), 0);
}

// Queue attributes that refuse a put or a get.
TEST_F(GetTest, LimitsAndInhibitsGiveTheirReasons) {
  struct Case {
    const char* mqsc;
    const char* data;
    MQLONG put_rc;
  } const cases[] = {
      {"ALTER QLOCAL(Q1) MAXMSGL(4)", "12345", MQRC_MSG_TOO_BIG_FOR_Q},
      {"ALTER QLOCAL(Q1) MAXDEPTH(0)", "x", MQRC_Q_FULL},
      {"ALTER QLOCAL(Q1) PUT(DISABLED)", "x", MQRC_PUT_INHIBITED},
  };
  for (const auto& c : cases) {
    // Undoes the previous case's limit, so that each put breaks exactly one.
    Mqsc("ALTER QLOCAL(Q1) MAXMSGL(4194304) MAXDEPTH(5000) PUT(ENABLED)");
    Mqsc(c.mqsc);
    const Reply r = Put(h_, q_, c.data);
    EXPECT_EQ(r.cc, MQCC_FAILED) << c.mqsc;
    EXPECT_EQ(r.rc, c.put_rc) << c.mqsc;
  }
  // The last case left puts disabled. They are enabled again so that a message is on the queue,
  // and the get is refused for the inhibit rather than for an empty queue.
  Mqsc("ALTER QLOCAL(Q1) PUT(ENABLED) GET(DISABLED)");
  ASSERT_EQ(Put(h_, q_, "x").rc, MQRC_NONE);
  std::string data;
  EXPECT_EQ(Get(h_, q_, data).rc, MQRC_GET_INHIBITED);
}

TEST_F(GetTest, GetNeedsTheRightOpenOptions) {
  MQHOBJ out;
  ASSERT_EQ(Open(h_, "Q1", MQOO_OUTPUT, out).rc, MQRC_NONE);
  std::string data;
  EXPECT_EQ(Get(h_, out, data).rc, MQRC_NOT_OPEN_FOR_INPUT);
  EXPECT_EQ(Get(h_, out, data, MQGMO_BROWSE_FIRST).rc, MQRC_NOT_OPEN_FOR_BROWSE);
  // The handle is not open for input either, so this also fixes the order of checks: contradictory
  // options are reported first.
  EXPECT_EQ(Get(h_, out, data, MQGMO_SYNCPOINT | MQGMO_NO_SYNCPOINT).rc, MQRC_OPTIONS_ERROR);
}

} // namespace
} // namespace qmtest

#include "qmlite/admin/control.h"

namespace qmtest {
namespace {

// endmqm -c quiesces: a get waiting with MQGMO_FAIL_IF_QUIESCING returns
// 2161, and the queue manager ends when its last connection has gone.
TEST_F(GetTest, QuiescingEndsAWaitThatAsksForIt) {
  // EndQmgr has to return while h_ is still connected, because the thread is joined before h_
  // disconnects; if it waited for the last connection, the test would hang.
  std::thread ender([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string msg;
    EXPECT_EQ(qmlite::EndQmgr("QM1", qmlite::EndMode::Controlled, msg), 0) << msg;
  });
  std::string data;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Get(h_, q_, data, MQGMO_FAIL_IF_QUIESCING, nullptr, 65536, 30000).rc,
            MQRC_Q_MGR_QUIESCING);
  // The get may wait 30 s, so returning within 20 s shows that the quiesce woke it, not the end of
  // its interval.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ender.join();
  MQHCONN late;
  // While h_ is still connected the queue manager is quiescing, and new connections are turned
  // away with that reason. Once h_ has gone, the reason changes to not available.
  EXPECT_EQ(Connect(late).rc, MQRC_Q_MGR_QUIESCING);
  Disconnect(h_);
  EXPECT_EQ(Connect(late).rc, MQRC_Q_MGR_NOT_AVAILABLE);
  std::string msg;
  ASSERT_EQ(qmlite::StartQmgr("QM1", msg), 0) << msg;
  ASSERT_EQ(Connect(h_).rc, MQRC_NONE); // for TearDown
}

} // namespace
} // namespace qmtest
