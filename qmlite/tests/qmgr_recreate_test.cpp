// A queue manager ended, deleted and made again under the same name while
// a connection still holds the old one (its database and its shared status
// counts stay open and mapped after their files have gone): the old
// connection's calls fail as for an ended queue manager, and nothing it
// put, left pending or tries to put reaches the new one.
#include "qmlite/admin/control.h"
#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

class QmgrRecreateTest : public QmTest {};

TEST_F(QmgrRecreateTest, AConnectionToTheOldQueueManagerReachesNothingOfTheNew) {
  Mqsc("DEFINE QLOCAL(Q1)");
  MQHCONN old_h;
  MQHOBJ old_q;
  ASSERT_EQ(Connect(old_h).rc, MQRC_NONE);
  ASSERT_EQ(Open(old_h, "Q1", MQOO_OUTPUT | MQOO_INPUT_SHARED, old_q).rc, MQRC_NONE);
  ASSERT_EQ(Put(old_h, old_q, "in the old one", MQPMO_NO_SYNCPOINT).rc, MQRC_NONE);
  ASSERT_EQ(Put(old_h, old_q, "pending in the old one", MQPMO_SYNCPOINT).rc, MQRC_NONE);
  std::string msg;
  ASSERT_EQ(qmlite::EndQmgr("QM1", qmlite::EndMode::Immediate, msg), 0) << msg;
  ASSERT_EQ(qmlite::DeleteQmgr("QM1", msg), 0) << msg;
  ASSERT_EQ(qmlite::CreateQmgr("QM1", true, msg), 0) << msg;
  ASSERT_EQ(qmlite::StartQmgr("QM1", msg), 0) << msg;
  Mqsc("DEFINE QLOCAL(Q1)");

  MQHCONN h;
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  MQHOBJ q;
  ASSERT_EQ(Open(h, "Q1", MQOO_OUTPUT, q).rc, MQRC_NONE);
  ASSERT_EQ(Put(h, q, "in the new one").rc, MQRC_NONE);
  Close(h, q);

  std::string data;
  for (const MQLONG pmo : {MQPMO_NO_SYNCPOINT, MQPMO_SYNCPOINT}) {
    const Reply put = Put(old_h, old_q, "after the delete", pmo);
    EXPECT_EQ(put.cc, MQCC_FAILED) << pmo;
    EXPECT_EQ(put.rc, MQRC_Q_MGR_STOPPING) << pmo;
  }
  const Reply get = Get(old_h, old_q, data);
  EXPECT_EQ(get.cc, MQCC_FAILED);
  EXPECT_EQ(get.rc, MQRC_Q_MGR_STOPPING);
  EXPECT_EQ(Commit(old_h).cc, MQCC_FAILED);
  Reply ended;
  MQDISC(&old_h, &ended.cc, &ended.rc);

  EXPECT_EQ(Drain(h, "Q1"), (std::vector<std::string>{"in the new one"}));
  EXPECT_EQ(InquireInt(h, "Q1", MQIA_CURRENT_Q_DEPTH), 0);
  Disconnect(h);
}

} // namespace
} // namespace qmtest
