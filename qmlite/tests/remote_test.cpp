// Transmission queues and dead-letter queues as IBM MQ documents them: a
// message for a queue manager reached through a transmission queue waits
// there behind an MQXQH; one that another queue manager cannot deliver
// goes to its dead-letter queue behind an MQDLH.
#include <cstring>

#include "qmlite/core/home.h"
#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

std::string Field(const char* p, size_t n) { return std::string(p, n); }
// Needs s.size() <= n, because the unsigned subtraction would otherwise wrap to a huge count.
std::string Padded(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

class RemoteTest : public QmTest {
protected:
  void SetUp() override {
    QmTest::SetUp();
    // The remote definitions differ in how their transmission queue is found: named by XMITQ,
    // sharing the RQMNAME, left to the default, named but of the wrong usage, or named but absent.
    // PLAIN lacks USAGE(XMITQ) so that it can serve as the wrong-usage case.
    Mqsc("DEFINE QLOCAL(FAR.XMIT) USAGE(XMITQ)\n"
         "DEFINE QLOCAL(OTHER.XMIT) USAGE(XMITQ)\n"
         "DEFINE QLOCAL(PLAIN)\n"
         "DEFINE QREMOTE(TO.FAR) RNAME(FAR.IN) RQMNAME(FAR) XMITQ(FAR.XMIT) DEFPRTY(7)\n"
         "DEFINE QREMOTE(VIA.NAME) RNAME(NEAR.IN) RQMNAME(OTHER.XMIT)\n"
         "DEFINE QREMOTE(TO.DEFAULT) RNAME(X.IN) RQMNAME(SOMEWHERE)\n"
         "DEFINE QREMOTE(BAD.USAGE) RNAME(X) RQMNAME(R) XMITQ(PLAIN)\n"
         "DEFINE QREMOTE(NO.XMITQ) RNAME(X) RQMNAME(R) XMITQ(NOT.THERE)");
    ASSERT_EQ(Connect(h_).rc, MQRC_NONE);
  }
  void TearDown() override {
    // The connection is given up while the queue manager's directory still exists, as the base
    // teardown deletes it.
    Disconnect(h_);
    QmTest::TearDown();
  }
  // Puts `data` through `queue` (at `qmgr`) and returns the descriptor put.
  MQMD PutVia(const std::string& queue, const std::string& data, const std::string& qmgr = "",
              MQLONG pmo = MQPMO_NO_SYNCPOINT) {
    MQHOBJ obj;
    EXPECT_EQ(Open(h_, queue, MQOO_OUTPUT, obj, qmgr).rc, MQRC_NONE) << queue;
    MQMD md = MQMD_DEFAULT;
    md.Version = MQMD_VERSION_2;
    md.Persistence = MQPER_PERSISTENT;
    std::memcpy(md.Format, MQFMT_STRING, 8);
    // MQPUT writes the generated MsgId and the context fields into md, which is why the tests can
    // compare the returned descriptor with what arrives later.
    EXPECT_EQ(Put(h_, obj, data, pmo, &md).rc, MQRC_NONE) << queue;
    Close(h_, obj);
    return md;
  }
  // The one message of `queue`, with its descriptor.
  std::string TakeOne(MQHCONN h, const std::string& queue, MQMD& md) {
    MQHOBJ obj;
    EXPECT_EQ(Open(h, queue, MQOO_INPUT_SHARED, obj).rc, MQRC_NONE);
    md = MQMD_DEFAULT;
    md.Version = MQMD_VERSION_2;
    std::string data;
    EXPECT_EQ(Get(h, obj, data, MQGMO_NO_SYNCPOINT, &md).rc, MQRC_NONE) << queue;
    std::string more;
    // A second get has to find nothing, which proves that exactly one message was there. The queue
    // is also left empty for the next case.
    EXPECT_EQ(Get(h, obj, more).rc, MQRC_NO_MSG_AVAILABLE) << queue;
    Close(h, obj);
    return data;
  }
  MQHCONN h_;
};

TEST_F(RemoteTest, ARemoteQueueOnATransmissionQueueCarriesAnMqxqh) {
  const MQMD put = PutVia("TO.FAR", "for far away");
  MQMD md;
  const std::string msg = TakeOne(h_, "FAR.XMIT", md);
  // The 12 is the length of "for far away"; the header sits directly before the data with no gap.
  ASSERT_EQ(msg.size(), sizeof(MQXQH) + 12);
  EXPECT_EQ(Field(md.Format, 8), MQFMT_XMIT_Q_HEADER);
  EXPECT_EQ(md.Persistence, MQPER_PERSISTENT);
  // The same MsgId must appear in the outer descriptor here and in the embedded one below, so the
  // message can be followed across the transmission queue.
  EXPECT_EQ(std::memcmp(md.MsgId, put.MsgId, 24), 0);
  MQXQH x;
  std::memcpy(&x, msg.data(), sizeof x);
  EXPECT_EQ(Field(x.StrucId, 4), "XQH ");
  EXPECT_EQ(x.Version, MQXQH_VERSION_1);
  EXPECT_EQ(Field(x.RemoteQName, 48), Padded("FAR.IN", 48));
  EXPECT_EQ(Field(x.RemoteQMgrName, 48), Padded("FAR", 48));
  // The original descriptor, version 1, at offset 104.
  const MQMD1& d = x.MsgDesc;
  // StrucId and Version take 4 bytes each and the two names 48 each: 4 + 4 + 48 + 48 = 104.
  EXPECT_EQ(offsetof(MQXQH, MsgDesc), 104u);
  EXPECT_EQ(Field(d.StrucId, 4), "MD  ");
  // PutVia puts with a version 2 descriptor, but MQXQH has room for version 1 only. The version 2
  // fields hold defaults here, so no extension follows.
  EXPECT_EQ(d.Version, MQMD_VERSION_1);
  EXPECT_EQ(Field(d.Format, 8), MQFMT_STRING);
  EXPECT_EQ(d.Priority, 7); // the remote definition's DEFPRTY
  EXPECT_EQ(d.Persistence, MQPER_PERSISTENT);
  EXPECT_EQ(d.CodedCharSetId, 1208); // the queue manager's, for MQCCSI_Q_MGR
  EXPECT_EQ(std::memcmp(d.MsgId, put.MsgId, 24), 0);
  EXPECT_EQ(std::memcmp(d.UserIdentifier, put.UserIdentifier, 12), 0);
  EXPECT_EQ(Field(d.PutApplName, 28), Field(put.PutApplName, 28));
  // PutVia leaves this field blank; the putting queue manager fills in its own name.
  EXPECT_EQ(Field(d.ReplyToQMgr, 48), Padded("QM1", 48));
  EXPECT_EQ(msg.substr(sizeof x), "for far away");
}

// Which transmission queue: the definition's XMITQ, else a queue named as
// the queue manager, else DEFXMITQ; and the failures of each.
TEST_F(RemoteTest, TheTransmissionQueueIsFoundAsIbmMqFindsIt) {
  struct Case {
    const char *queue, *qmgr, *setup;
    MQLONG rc;
    const char* xmitq;
  } const cases[] = {
      {"VIA.NAME", "", "", MQRC_NONE, "OTHER.XMIT"},
      {"TO.DEFAULT", "", "ALTER QMGR DEFXMITQ(FAR.XMIT)", MQRC_NONE, "FAR.XMIT"},
      {"ANY.Q", "OTHER.XMIT", "", MQRC_NONE, "OTHER.XMIT"}, // by object queue-manager name
      {"BAD.USAGE", "", "", MQRC_XMIT_Q_USAGE_ERROR, nullptr},
      {"NO.XMITQ", "", "", MQRC_UNKNOWN_XMIT_Q, nullptr},
      {"ANY.Q", "PLAIN", "", MQRC_XMIT_Q_USAGE_ERROR, nullptr},
  };
  for (const Case& c : cases) {
    // The cases run in order on one queue manager, so DEFXMITQ stays set after the second. The
    // later failures therefore also show that a wrong or unknown transmission queue is reported
    // and not replaced by the default.
    if (*c.setup) Mqsc(c.setup);
    MQHOBJ obj;
    const Reply r = Open(h_, c.queue, MQOO_OUTPUT, obj, c.qmgr);
    EXPECT_EQ(r.rc, c.rc) << c.queue << " at '" << c.qmgr << "'";
    // A failed open leaves no handle to put to or close, and such cases have a null xmitq that
    // must not reach Drain.
    if (r.rc != MQRC_NONE) continue;
    ASSERT_EQ(Put(h_, obj, "x").rc, MQRC_NONE);
    Close(h_, obj);
    // Draining both counts the message and empties the queue, so FAR.XMIT and OTHER.XMIT start
    // each case empty and the expected count stays 1.
    EXPECT_EQ(Drain(h_, c.xmitq).size(), 1u) << c.queue;
  }
}

TEST_F(RemoteTest, VersionTwoFieldsTravelInAnMqmdeAfterTheHeader) {
  MQHOBJ obj;
  ASSERT_EQ(Open(h_, "TO.FAR", MQOO_OUTPUT, obj).rc, MQRC_NONE);
  MQMD md = MQMD_DEFAULT;
  md.Version = MQMD_VERSION_2;
  std::memcpy(md.Format, MQFMT_STRING, 8);
  // The literal is exactly 24 characters, filling GroupId without its terminating null.
  std::memcpy(md.GroupId, "a group of messages.....", 24);
  md.MsgSeqNumber = 3;
  md.MsgFlags = MQMF_MSG_IN_GROUP;
  ASSERT_EQ(Put(h_, obj, "third", MQPMO_NO_SYNCPOINT, &md).rc, MQRC_NONE);
  MQMD got;
  const std::string msg = TakeOne(h_, "FAR.XMIT", got);
  // With the documented sizes this is 428 for MQXQH, 72 for MQMDE and 5 for "third", 505 bytes in
  // all.
  ASSERT_EQ(msg.size(), sizeof(MQXQH) + sizeof(MQMDE) + 5);
  MQXQH x;
  std::memcpy(&x, msg.data(), sizeof x);
  // The formats form a chain: the embedded descriptor names the extension as what comes next, and
  // the extension's own Format names the string data behind it.
  EXPECT_EQ(Field(x.MsgDesc.Format, 8), MQFMT_MD_EXTENSION);
  MQMDE e;
  std::memcpy(&e, msg.data() + sizeof x, sizeof e);
  EXPECT_EQ(Field(e.StrucId, 4), "MDE ");
  EXPECT_EQ(e.StrucLength, MQMDE_LENGTH_2);
  EXPECT_EQ(Field(e.Format, 8), MQFMT_STRING);
  EXPECT_EQ(std::memcmp(e.GroupId, md.GroupId, 24), 0);
  EXPECT_EQ(e.MsgSeqNumber, 3);
  EXPECT_EQ(e.MsgFlags, MQMF_MSG_IN_GROUP);
  EXPECT_EQ(msg.substr(sizeof x + sizeof e), "third");
}

class DeadLetterTest : public RemoteTest {
protected:
  void SetUp() override {
    // The base setup comes first because it creates the home directory that QM2 is added to and
    // the connection to QM1.
    RemoteTest::SetUp();
    AddQmgr("QM2");
    Mqsc("DEFINE QLOCAL(DLQ)\nALTER QMGR DEADQ(DLQ)\nDEFINE QLOCAL(FULL) MAXDEPTH(1)\n"
         "DEFINE QLOCAL(SHUT) PUT(DISABLED)",
         "QM2");
    // Defined on QM1 without an XMITQ. QM2 lives in the same home, and the tests expect delivery
    // to it without a transmission queue.
    Mqsc("DEFINE QREMOTE(TO.QM2.SHUT) RNAME(SHUT) RQMNAME(QM2)");
    ASSERT_EQ(Connect(h2_, "QM2").rc, MQRC_NONE);
  }
  void TearDown() override {
    // Both connections are closed before the base teardown removes the directory that holds both
    // queue managers.
    Disconnect(h2_);
    RemoteTest::TearDown();
  }
  MQHCONN h2_;
};

// Unknown queue, full queue, put inhibited: the put succeeds, and the
// message waits on QM2's dead-letter queue with the reason, where it was
// going and the original format, encoding and CCSID.
TEST_F(DeadLetterTest, UndeliverableMessagesWaitOnTheDeadLetterQueue) {
  // FULL has MAXDEPTH(1), so this one message makes the later put to it fail with MQRC_Q_FULL.
  PutVia("FULL", "fills it", "QM2");
  struct Case {
    const char *queue, *qmgr, *dest;
    MQLONG reason;
  } const cases[] = {
      {"NO.SUCH.QUEUE", "QM2", "NO.SUCH.QUEUE", MQRC_UNKNOWN_OBJECT_NAME},
      {"FULL", "QM2", "FULL", MQRC_Q_FULL},
      {"TO.QM2.SHUT", "", "SHUT", MQRC_PUT_INHIBITED},
  };
  for (const Case& c : cases) {
    // PutVia itself expects MQRC_NONE, so this line also checks that the sender sees success
    // although delivery failed.
    const MQMD put = PutVia(c.queue, std::string("for ") + c.queue, c.qmgr);
    MQMD md;
    const std::string msg = TakeOne(h2_, "DLQ", md);
    // The 4 is the length of "for ". For FULL the size is 172 for the MQDLH plus 4 plus 4, or 180
    // bytes.
    ASSERT_EQ(msg.size(), sizeof(MQDLH) + 4 + std::strlen(c.queue)) << c.queue;
    EXPECT_EQ(Field(md.Format, 8), MQFMT_DEAD_LETTER_HEADER);
    EXPECT_EQ(std::memcmp(md.MsgId, put.MsgId, 24), 0);
    EXPECT_EQ(md.Persistence, MQPER_PERSISTENT);
    MQDLH d;
    std::memcpy(&d, msg.data(), sizeof d);
    EXPECT_EQ(Field(d.StrucId, 4), "DLH ");
    EXPECT_EQ(d.Version, MQDLH_VERSION_1);
    EXPECT_EQ(d.Reason, c.reason) << c.queue;
    // The header names the resolved target, not the name that was opened: a put to TO.QM2.SHUT
    // shows SHUT here.
    EXPECT_EQ(Field(d.DestQName, 48), Padded(c.dest, 48));
    EXPECT_EQ(Field(d.DestQMgrName, 48), Padded("QM2", 48));
    EXPECT_EQ(d.Encoding, MQENC_NATIVE);
    EXPECT_EQ(d.CodedCharSetId, 1208);
    EXPECT_EQ(Field(d.Format, 8), MQFMT_STRING);
    EXPECT_EQ(d.PutApplType, MQAT_UNIX);
    EXPECT_EQ(Field(d.PutApplName, 28), Field(put.PutApplName, 28));
    EXPECT_EQ(Trimmed(d.PutDate, 8).size(), 8u);
    EXPECT_EQ(Trimmed(d.PutTime, 8).size(), 8u);
    EXPECT_EQ(msg.substr(sizeof d), std::string("for ") + c.queue);
  }
}

TEST_F(DeadLetterTest, UnderSyncpointTheDeadLetterWaitsForTheCommit) {
  // PutVia closes its queue handle before returning, yet the message stays in the unit of work,
  // which belongs to the connection h_.
  PutVia("NO.SUCH.QUEUE", "later", "QM2", MQPMO_SYNCPOINT);
  EXPECT_TRUE(Drain(h2_, "DLQ").empty());
  ASSERT_EQ(Commit(h_).rc, MQRC_NONE);
  EXPECT_EQ(Drain(h2_, "DLQ").size(), 1u);
}

// Without a dead-letter queue the put fails as the delivery did.
TEST_F(DeadLetterTest, WithoutADeadLetterQueueThePutFails) {
  Mqsc("ALTER QMGR DEADQ(' ')", "QM2");
  MQHOBJ obj;
  // The open succeeds even though the queue does not exist on QM2; the missing name is reported by
  // the put.
  ASSERT_EQ(Open(h_, "NO.SUCH.QUEUE", MQOO_OUTPUT, obj, "QM2").rc, MQRC_NONE);
  EXPECT_EQ(Put(h_, obj, "lost").rc, MQRC_UNKNOWN_OBJECT_NAME);
  Close(h_, obj);
}

} // namespace
} // namespace qmtest
