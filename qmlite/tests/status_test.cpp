// MQSTAT's account of asynchronous puts, MQBEGIN without XA resource
// managers, and the publish/subscribe verbs of a queue manager without
// topics: what a program written for IBM MQ meets here.
#include <cstring>

#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

// Each test starts with a connection of its own, a Q1 that two messages fill and a queue INH that
// refuses puts, so failures with different reasons can be provoked on demand. The verbs the shared
// fixture helpers do not cover are called directly, with both codes gathered in a Reply.
class StatusTest : public QmTest {
protected:
  void SetUp() override {
    QmTest::SetUp();
    // The depth of two is what the counts below rest on: the third message put to Q1 without a get
    // between fails with MQRC_Q_FULL.
    Mqsc("DEFINE QLOCAL(Q1) MAXDEPTH(2)\nDEFINE QLOCAL(INH) PUT(DISABLED)");
    ASSERT_EQ(Connect(h_).rc, MQRC_NONE);
  }
  void TearDown() override {
    Disconnect(h_);
    QmTest::TearDown();
  }
  // The caller prepares sts, so a test can hand in a damaged or prefilled structure and look at
  // what the call left in it.
  Reply Stat(MQSTS& sts, MQLONG type = MQSTAT_TYPE_ASYNC_ERROR) {
    Reply r;
    MQSTAT(h_, type, &sts, &r.cc, &r.rc);
    return r;
  }
  MQHCONN h_;
};

// Counts since the last MQSTAT, the first failure in full (a failure wins
// over an earlier warning), and nothing told twice.  Synchronous puts are
// not counted.
TEST_F(StatusTest, AsyncPutsAreCountedUntilMqstatTellsThem) {
  MQHOBJ q, inh;
  ASSERT_EQ(Open(h_, "Q1", MQOO_OUTPUT, q).rc, MQRC_NONE);
  ASSERT_EQ(Open(h_, "INH", MQOO_OUTPUT, inh).rc, MQRC_NONE);
  MQMD md = MQMD_DEFAULT;
  md.Priority = 12; // beyond MAXPRTY: accepted with warning 2049
  // The warned put still delivers its message, so it takes the first of the two places on Q1.
  EXPECT_EQ(Put(h_, q, "w", MQPMO_ASYNC_RESPONSE, &md).rc, MQRC_PRIORITY_EXCEEDS_MAXIMUM);
  EXPECT_EQ(Put(h_, q, "ok", MQPMO_ASYNC_RESPONSE).rc, MQRC_NONE);
  EXPECT_EQ(Put(h_, q, "full", MQPMO_ASYNC_RESPONSE).rc, MQRC_Q_FULL);
  EXPECT_EQ(Put(h_, inh, "inhibited", MQPMO_ASYNC_RESPONSE).rc, MQRC_PUT_INHIBITED);
  // Q1 is full for this put too, but without MQPMO_ASYNC_RESPONSE it stays out of the account: the
  // failures below come to 2, not 3.
  EXPECT_EQ(Put(h_, q, "sync", MQPMO_NO_SYNCPOINT).rc, MQRC_Q_FULL);
  MQSTS sts = MQSTS_DEFAULT;
  const Reply r = Stat(sts);
  EXPECT_EQ(r.rc, MQRC_NONE);
  EXPECT_EQ(r.cc, MQCC_OK);
  EXPECT_EQ(sts.PutSuccessCount, 1);
  EXPECT_EQ(sts.PutWarningCount, 1);
  EXPECT_EQ(sts.PutFailureCount, 2);
  EXPECT_EQ(sts.CompCode, MQCC_FAILED);
  // Of the two failures the earlier one is described, so the reason and the names are those of Q1,
  // not of INH.
  EXPECT_EQ(sts.Reason, MQRC_Q_FULL);
  EXPECT_EQ(sts.ObjectType, MQOT_Q);
  EXPECT_EQ(Trimmed(sts.ObjectName, sizeof sts.ObjectName), "Q1");
  EXPECT_EQ(Trimmed(sts.ObjectQMgrName, sizeof sts.ObjectQMgrName), "QM1");
  EXPECT_EQ(Trimmed(sts.ResolvedObjectName, sizeof sts.ResolvedObjectName), "Q1");

  MQSTS again = MQSTS_DEFAULT;
  again.Version = MQSTS_VERSION_2;
  // Filled with x so that the blank name expected below can only come from the call having written
  // it.
  std::memset(again.ObjectName, 'x', sizeof again.ObjectName);
  EXPECT_EQ(Stat(again).rc, MQRC_NONE);
  EXPECT_EQ(again.PutSuccessCount + again.PutWarningCount + again.PutFailureCount, 0);
  EXPECT_EQ(again.CompCode, MQCC_OK);
  EXPECT_EQ(again.Reason, MQRC_NONE);
  EXPECT_EQ(Trimmed(again.ObjectName, sizeof again.ObjectName), "");

  // A warning alone is told as the warning.
  EXPECT_EQ(Put(h_, q, "w", MQPMO_ASYNC_RESPONSE, &md).rc, MQRC_Q_FULL); // still full
  // Makes room so that the next put gets as far as its priority warning; the failure just before
  // it is still untold.
  Drain(h_, "Q1");
  md = MQMD_DEFAULT;
  md.Priority = 12;
  EXPECT_EQ(Put(h_, q, "w", MQPMO_ASYNC_RESPONSE, &md).rc, MQRC_PRIORITY_EXCEEDS_MAXIMUM);
  // The assignment yields sts itself, so the call fills a freshly reset structure. The later
  // warning has not displaced the untold MQRC_Q_FULL.
  Stat(sts = MQSTS_DEFAULT);
  EXPECT_EQ(sts.PutFailureCount, 1);
  EXPECT_EQ(sts.Reason, MQRC_Q_FULL);
  MQOD od = MQOD_DEFAULT;
  std::strcpy(od.ObjectName, "Q1");
  MQPMO pmo = MQPMO_DEFAULT;
  pmo.Options = MQPMO_ASYNC_RESPONSE;
  Reply p1;
  // MQPUT1 enters the same account as MQPUT. Q1 holds one message since the drain, so this second
  // one fits and only the priority, still 12 in md, is remarked on.
  MQPUT1(h_, &od, &md, &pmo, 1, const_cast<char*>("x"), &p1.cc, &p1.rc);
  EXPECT_EQ(p1.rc, MQRC_PRIORITY_EXCEEDS_MAXIMUM);
  Stat(sts = MQSTS_DEFAULT);
  // One and not two: the warning from the put before was cleared by the previous MQSTAT, though
  // that call described the failure.
  EXPECT_EQ(sts.PutWarningCount, 1);
  EXPECT_EQ(sts.PutFailureCount, 0);
  EXPECT_EQ(sts.CompCode, MQCC_WARNING);
  EXPECT_EQ(sts.Reason, MQRC_PRIORITY_EXCEEDS_MAXIMUM);
  EXPECT_EQ(Trimmed(sts.ObjectName, sizeof sts.ObjectName), "Q1");
}

TEST_F(StatusTest, MqstatRefusesBadArguments) {
  MQSTS sts = MQSTS_DEFAULT;
  EXPECT_EQ(Stat(sts, 7).rc, MQRC_STAT_TYPE_ERROR);
  std::memcpy(sts.StrucId, "STAX", 4);
  EXPECT_EQ(Stat(sts).rc, MQRC_STS_ERROR);
  Reply r;
  MQSTAT(h_, MQSTAT_TYPE_ASYNC_ERROR, nullptr, &r.cc, &r.rc);
  EXPECT_EQ(r.rc, MQRC_STS_ERROR);
  // sts still carries the bad StrucId, so this answer shows that the connection handle is checked
  // before the structure.
  MQSTAT(h_ + 77, MQSTAT_TYPE_ASYNC_ERROR, &sts, &r.cc, &r.rc);
  EXPECT_EQ(r.rc, MQRC_HCONN_ERROR);
  // Restores the StrucId, which would otherwise fail the next call with MQRC_STS_ERROR.
  sts = MQSTS_DEFAULT;
  EXPECT_EQ(Stat(sts, MQSTAT_TYPE_RECONNECTION).rc, MQRC_NONE);
  EXPECT_EQ(sts.Reason, MQRC_NONE);
}

// MQBEGIN warns 2121 and the unit it begins is the ordinary one: work done
// in it is backed out by MQBACK.  With syncpoint work already pending it
// fails with 2128.
TEST_F(StatusTest, BeginWarnsNoExternalParticipants) {
  Reply r;
  MQBO bo = MQBO_DEFAULT;
  MQBEGIN(h_, &bo, &r.cc, &r.rc);
  EXPECT_EQ(r.rc, MQRC_NO_EXTERNAL_PARTICIPANTS);
  EXPECT_EQ(r.cc, MQCC_WARNING);
  MQHOBJ q;
  ASSERT_EQ(Open(h_, "Q1", MQOO_OUTPUT, q).rc, MQRC_NONE);
  ASSERT_EQ(Put(h_, q, "in unit", MQPMO_SYNCPOINT).rc, MQRC_NONE);
  // A null MQBO is accepted, so the pending put is the reason for this failure.
  MQBEGIN(h_, nullptr, &r.cc, &r.rc);
  EXPECT_EQ(r.rc, MQRC_UOW_IN_PROGRESS);
  EXPECT_EQ(r.cc, MQCC_FAILED);
  // The refused MQBEGIN left the unit as it was: the backout still succeeds and takes the put with
  // it.
  EXPECT_EQ(Backout(h_).rc, MQRC_NONE);
  EXPECT_TRUE(Drain(h_, "Q1").empty());
  // With the unit ended by the backout, MQBEGIN gives its usual warning again.
  MQBEGIN(h_, nullptr, &r.cc, &r.rc);
  EXPECT_EQ(r.rc, MQRC_NO_EXTERNAL_PARTICIPANTS);
  std::memcpy(bo.StrucId, "BX  ", 4);
  MQBEGIN(h_, &bo, &r.cc, &r.rc);
  EXPECT_EQ(r.rc, MQRC_BO_ERROR);
  // Back to a valid StrucId, so that the unsupported option is the one thing wrong.
  bo = MQBO_DEFAULT;
  bo.Options = 1;
  MQBEGIN(h_, &bo, &r.cc, &r.rc);
  EXPECT_EQ(r.rc, MQRC_OPTIONS_ERROR);
  MQBEGIN(h_ + 77, nullptr, &r.cc, &r.rc);
  EXPECT_EQ(r.rc, MQRC_HCONN_ERROR);
}

TEST_F(StatusTest, TopicsAreNotSupported) {
  MQSD sd = MQSD_DEFAULT;
  sd.Options = MQSO_CREATE | MQSO_NON_DURABLE | MQSO_MANAGED;
  // hsub starts at an arbitrary value so that the MQHO_UNUSABLE_HOBJ expected below proves the
  // failing call set it.
  MQHOBJ hobj = MQHO_NONE, hsub = 1234;
  Reply r;
  MQSUB(h_, &sd, &hobj, &hsub, &r.cc, &r.rc);
  EXPECT_EQ(r.rc, MQRC_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(r.cc, MQCC_FAILED);
  EXPECT_EQ(hobj, MQHO_NONE);
  EXPECT_EQ(hsub, MQHO_UNUSABLE_HOBJ);
  MQSRO sro = MQSRO_DEFAULT;
  // hsub is unusable by now, yet the answer is that the function is not supported, not that the
  // handle is bad.
  MQSUBRQ(h_, hsub, MQSR_ACTION_PUBLICATION, &sro, &r.cc, &r.rc);
  EXPECT_EQ(r.rc, MQRC_FUNCTION_NOT_SUPPORTED);
  // A bad connection handle is reported ahead of the missing support.
  MQSUB(h_ + 77, &sd, &hobj, &hsub, &r.cc, &r.rc);
  EXPECT_EQ(r.rc, MQRC_HCONN_ERROR);
  MQOD od = MQOD_DEFAULT;
  od.ObjectType = MQOT_TOPIC;
  std::strcpy(od.ObjectName, "SYSTEM.BASE.TOPIC");
  MQHOBJ t;
  // A topic is turned away at MQOPEN by its object type, with a different reason from the one the
  // subscription verbs give.
  MQOPEN(h_, &od, MQOO_OUTPUT, &t, &r.cc, &r.rc);
  EXPECT_EQ(r.rc, MQRC_OBJECT_TYPE_ERROR);
}

} // namespace
} // namespace qmtest
