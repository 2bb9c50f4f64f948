// The stored depth of a queue: the depth column of its definition plus the
// row a put or get outside a unit changes.  A database made before that
// row, a queue removed and another given its id, and the count taken again
// at a start must all give the depth of the messages there are.
#include <string>
#include <vector>

#include "qmlite/admin/control.h"
#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

class QueueDepthTest : public QmTest {
protected:
  void SetUp() override {
    QmTest::SetUp();
    Mqsc("DEFINE QLOCAL(Q1)");
    ASSERT_EQ(Connect(h_).rc, MQRC_NONE);
  }
  void TearDown() override {
    if (h_ != MQHC_UNUSABLE_HCONN) Disconnect(h_);
    QmTest::TearDown();
  }
  void PutAll(const std::string& queue, const std::vector<std::string>& texts,
              MQLONG persistence = MQPER_NOT_PERSISTENT, MQLONG pmo = MQPMO_NO_SYNCPOINT) {
    MQHOBJ q;
    ASSERT_EQ(Open(h_, queue, MQOO_OUTPUT, q).rc, MQRC_NONE);
    for (const std::string& t : texts) {
      MQMD md = MQMD_DEFAULT;
      md.Persistence = persistence;
      ASSERT_EQ(Put(h_, q, t, pmo, &md).rc, MQRC_NONE) << t;
    }
    Close(h_, q);
  }
  std::string GetOne(const std::string& queue) {
    MQHOBJ q;
    std::string data;
    EXPECT_EQ(Open(h_, queue, MQOO_INPUT_SHARED, q).rc, MQRC_NONE);
    EXPECT_EQ(Get(h_, q, data).rc, MQRC_NONE);
    Close(h_, q);
    return data;
  }
  MQHCONN h_ = MQHC_UNUSABLE_HCONN;
};

TEST_F(QueueDepthTest, ADatabaseMadeBeforeTheDepthRowsKeepsItsDepth) {
  PutAll("Q1", {"a", "b", "c"});
  PutAll("Q1", {"d", "e"}, MQPER_NOT_PERSISTENT, MQPMO_SYNCPOINT);
  ASSERT_EQ(Commit(h_).rc, MQRC_NONE);
  ASSERT_EQ(GetOne("Q1"), "a");
  ASSERT_EQ(InquireInt(h_, "Q1", MQIA_CURRENT_Q_DEPTH), 4);
  Disconnect(h_);
  // As such a database was: the whole depth in the column, no depth rows.
  DbSql("UPDATE queues SET depth = depth + coalesce((SELECT depth FROM depths"
        " WHERE qid = queues.id), 0); DROP TABLE depths;");
  ASSERT_EQ(DbNumber("SELECT depth FROM queues WHERE name = 'Q1'"), 4);
  ASSERT_EQ(Connect(h_).rc, MQRC_NONE);
  EXPECT_EQ(InquireInt(h_, "Q1", MQIA_CURRENT_Q_DEPTH), 4);
  PutAll("Q1", {"f"});
  EXPECT_EQ(GetOne("Q1"), "b");
  EXPECT_EQ(GetOne("Q1"), "c");
  EXPECT_EQ(InquireInt(h_, "Q1", MQIA_CURRENT_Q_DEPTH), 3);
  EXPECT_EQ(Drain(h_, "Q1"), (std::vector<std::string>{"d", "e", "f"}));
  EXPECT_EQ(InquireInt(h_, "Q1", MQIA_CURRENT_Q_DEPTH), 0);
}

TEST_F(QueueDepthTest, AQueueGivenTheIdOfARemovedOneStartsEmpty) {
  Mqsc("DEFINE QLOCAL(Q2)");
  const long id = DbNumber("SELECT id FROM queues WHERE name = 'Q2'");
  PutAll("Q2", {"a", "b"});
  Mqsc("DELETE QLOCAL(Q2) PURGE\nDEFINE QLOCAL(Q3) MAXDEPTH(2)");
  // The case this is about: SQLite gives the highest id again.
  ASSERT_EQ(DbNumber("SELECT id FROM queues WHERE name = 'Q3'"), id);
  EXPECT_EQ(InquireInt(h_, "Q3", MQIA_CURRENT_Q_DEPTH), 0);
  MQHOBJ q;
  ASSERT_EQ(Open(h_, "Q3", MQOO_OUTPUT, q).rc, MQRC_NONE);
  EXPECT_EQ(Put(h_, q, "1").rc, MQRC_NONE);
  EXPECT_EQ(Put(h_, q, "2").rc, MQRC_NONE);
  EXPECT_EQ(Put(h_, q, "3").rc, MQRC_Q_FULL);
  Close(h_, q);
  EXPECT_EQ(Drain(h_, "Q3"), (std::vector<std::string>{"1", "2"}));
}

// The depth shown adds the unit's puts and takes off its gets until the
// unit ends; a backout gives the stored depth back.
TEST_F(QueueDepthTest, PendingPutsAndGetsCountInTheDepth) {
  PutAll("Q1", {"a", "b"});
  PutAll("Q1", {"c", "d", "e"}, MQPER_NOT_PERSISTENT, MQPMO_SYNCPOINT);
  MQHOBJ q;
  std::string data;
  ASSERT_EQ(Open(h_, "Q1", MQOO_INPUT_SHARED, q).rc, MQRC_NONE);
  ASSERT_EQ(Get(h_, q, data, MQGMO_SYNCPOINT).rc, MQRC_NONE);
  EXPECT_EQ(data, "a");
  Close(h_, q);
  EXPECT_EQ(InquireInt(h_, "Q1", MQIA_CURRENT_Q_DEPTH), 4);
  ASSERT_EQ(Backout(h_).rc, MQRC_NONE);
  EXPECT_EQ(InquireInt(h_, "Q1", MQIA_CURRENT_Q_DEPTH), 2);
  EXPECT_EQ(Drain(h_, "Q1"), (std::vector<std::string>{"a", "b"}));
}

// A start forgets non-persistent messages and counts the rest again.
TEST_F(QueueDepthTest, AStartCountsTheDepthAgain) {
  PutAll("Q1", {"p1", "p2"}, MQPER_PERSISTENT);
  PutAll("Q1", {"n1", "n2", "n3"});
  ASSERT_EQ(InquireInt(h_, "Q1", MQIA_CURRENT_Q_DEPTH), 5);
  Disconnect(h_);
  std::string msg;
  ASSERT_EQ(qmlite::EndQmgr("QM1", qmlite::EndMode::Immediate, msg), 0) << msg;
  ASSERT_EQ(qmlite::StartQmgr("QM1", msg), 0) << msg;
  ASSERT_EQ(Connect(h_).rc, MQRC_NONE);
  EXPECT_EQ(InquireInt(h_, "Q1", MQIA_CURRENT_Q_DEPTH), 2);
  EXPECT_EQ(Drain(h_, "Q1"), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(InquireInt(h_, "Q1", MQIA_CURRENT_Q_DEPTH), 0);
}

} // namespace
} // namespace qmtest
