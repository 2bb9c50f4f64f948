// A connection keeps the queue definitions it has read: every put and get
// must still act on the definition and the depth as they stand when it
// runs, whoever changed them.  Each case first puts once, so that the
// definition is held before the change.
#include "qmlite/core/home.h"
#include "qmlite/core/store_objects.h"
#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

class QueueCacheTest : public OneQueueTest {
protected:
  // A second connection of this thread: another database connection.
  MQHCONN Other() {
    MQCNO cno = MQCNO_DEFAULT;
    cno.Options = MQCNO_HANDLE_SHARE_BLOCK;
    MQHCONN h = MQHC_UNUSABLE_HCONN;
    EXPECT_EQ(Connect(h, "QM1", &cno).rc, MQRC_NONE);
    return h;
  }
  // Puts until the first failure; the number that went and that reason.
  std::pair<int, MQLONG> PutUntilRefused(MQHCONN h, MQHOBJ q, int most = 20) {
    for (int n = 0; n < most; ++n) {
      const MQLONG rc = Put(h, q, "m" + std::to_string(n)).rc;
      if (rc != MQRC_NONE) return {n, rc};
    }
    return {most, MQRC_NONE};
  }
};

// Another connection's ALTER, committed between two puts of ours.
TEST_F(QueueCacheTest, AnotherConnectionsAlterHoldsForTheNextPut) {
  const struct {
    const char* alter;
    int puts;       // that go after the one put before the change
    MQLONG refused; // the reason of the put after them
  } cases[] = {
      {"ALTER QLOCAL(Q1) PUT(DISABLED)", 0, MQRC_PUT_INHIBITED},
      {"ALTER QLOCAL(Q1) MAXDEPTH(3)", 2, MQRC_Q_FULL},
      {"ALTER QLOCAL(Q1) MAXDEPTH(1)", 0, MQRC_Q_FULL},
      {"ALTER QLOCAL(Q1) MAXMSGL(1)", 0, MQRC_MSG_TOO_BIG_FOR_Q},
  };
  for (const auto& c : cases) {
    Mqsc("ALTER QLOCAL(Q1) PUT(ENABLED) MAXDEPTH(5000) MAXMSGL(4194304)");
    ASSERT_EQ(Put(h_, q_, "before").rc, MQRC_NONE) << c.alter;
    Mqsc(c.alter);
    EXPECT_EQ(PutUntilRefused(h_, q_), std::make_pair(c.puts, c.refused)) << c.alter;
    Mqsc("ALTER QLOCAL(Q1) PUT(ENABLED) MAXDEPTH(5000) MAXMSGL(4194304)");
    EXPECT_EQ(Put(h_, q_, "after").rc, MQRC_NONE) << c.alter;
    Drain(h_, "Q1");
  }
}

// An alias of ours whose put is inhibited by another connection.
TEST_F(QueueCacheTest, AnotherConnectionInhibitsTheAliasWePutThrough) {
  Mqsc("DEFINE QALIAS(AL) TARGET(Q1)");
  MQHOBJ al;
  ASSERT_EQ(Open(h_, "AL", MQOO_OUTPUT, al).rc, MQRC_NONE);
  ASSERT_EQ(Put(h_, al, "x").rc, MQRC_NONE);
  Mqsc("ALTER QALIAS(AL) PUT(DISABLED)");
  EXPECT_EQ(Put(h_, al, "y").rc, MQRC_PUT_INHIBITED);
  Mqsc("ALTER QALIAS(AL) PUT(ENABLED)");
  EXPECT_EQ(Put(h_, al, "z").rc, MQRC_NONE);
  EXPECT_EQ(Drain(h_, "Q1"), (std::vector<std::string>{"x", "z"}));
}

// A queue deleted and defined again by another connection takes the same
// row id (the highest one was freed); the new definition is the one used.
TEST_F(QueueCacheTest, QueueDefinedAgainUnderTheSameIdIsReadAgain) {
  ASSERT_EQ(Put(h_, q_, "old").rc, MQRC_NONE);
  Close(h_, q_);
  Mqsc("DELETE QLOCAL(Q1) PURGE\nDEFINE QLOCAL(Q1) MAXDEPTH(2) DEFPRTY(7)");
  ASSERT_EQ(Open(h_, "Q1", MQOO_OUTPUT | MQOO_INPUT_SHARED | MQOO_BROWSE, q_).rc, MQRC_NONE);
  MQMD md = MQMD_DEFAULT;
  md.Priority = MQPRI_PRIORITY_AS_Q_DEF;
  ASSERT_EQ(Put(h_, q_, "new", MQPMO_NO_SYNCPOINT, &md).rc, MQRC_NONE);
  EXPECT_EQ(PutUntilRefused(h_, q_), std::make_pair(1, MQRC_Q_FULL));
  std::string got;
  MQMD out = MQMD_DEFAULT;
  ASSERT_EQ(Get(h_, q_, got, MQGMO_NO_SYNCPOINT, &out).rc, MQRC_NONE);
  EXPECT_EQ(got, "new");
  EXPECT_EQ(out.Priority, 7);
  EXPECT_EQ(Drain(h_, "Q1"), std::vector<std::string>{"m0"});
}

// Depth moves with every other connection's put and get, committed or in
// a unit: the limit holds exactly.
TEST_F(QueueCacheTest, OtherConnectionsPutsCountAgainstMaxDepth) {
  Mqsc("ALTER QLOCAL(Q1) MAXDEPTH(4)");
  ASSERT_EQ(Put(h_, q_, "mine").rc, MQRC_NONE);
  MQHCONN other = Other();
  MQHOBJ oq;
  ASSERT_EQ(Open(other, "Q1", MQOO_OUTPUT | MQOO_INPUT_SHARED, oq).rc, MQRC_NONE);
  ASSERT_EQ(Put(other, oq, "o1").rc, MQRC_NONE);
  ASSERT_EQ(Put(other, oq, "o2", MQPMO_SYNCPOINT).rc, MQRC_NONE); // pending, still counted
  EXPECT_EQ(PutUntilRefused(h_, q_), std::make_pair(1, MQRC_Q_FULL));
  std::string got;
  ASSERT_EQ(Get(other, oq, got).rc, MQRC_NONE);
  EXPECT_EQ(got, "mine");
  EXPECT_EQ(PutUntilRefused(h_, q_), std::make_pair(1, MQRC_Q_FULL));
  ASSERT_EQ(Backout(other).rc, MQRC_NONE); // o2 goes: one more fits
  EXPECT_EQ(PutUntilRefused(h_, q_), std::make_pair(1, MQRC_Q_FULL));
  Disconnect(other);
  EXPECT_EQ(Drain(h_, "Q1"), (std::vector<std::string>{"o1", "m0", "m0", "m0"}));
}

// This connection's own MQSET, and a dynamic queue it makes and deletes.
TEST_F(QueueCacheTest, OwnChangesHoldForTheNextPut) {
  MQHOBJ q;
  ASSERT_EQ(Open(h_, "Q1", MQOO_SET | MQOO_OUTPUT, q).rc, MQRC_NONE);
  ASSERT_EQ(Put(h_, q, "a").rc, MQRC_NONE);
  for (const MQLONG value : {MQQA_PUT_INHIBITED, MQQA_PUT_ALLOWED}) {
    MQLONG sel = MQIA_INHIBIT_PUT, v = value, cc, rc;
    MQSET(h_, q, 1, &sel, 1, &v, 0, nullptr, &cc, &rc);
    ASSERT_EQ(rc, MQRC_NONE);
    EXPECT_EQ(Put(h_, q, "b").rc, value == MQQA_PUT_INHIBITED ? MQRC_PUT_INHIBITED : MQRC_NONE);
  }
  EXPECT_EQ(Drain(h_, "Q1"), (std::vector<std::string>{"a", "b"}));
}

// The store's own operations: changes of this connection, committed or
// rolled back, and a definition that takes the id of a deleted one.
TEST_F(QueueCacheTest, StoreReadsItsOwnChangesAndRollbacks) {
  qmlite::Store s;
  ASSERT_EQ(qmlite::OpenQmgr("QM1", s), MQRC_NONE);
  auto load = [&s](int64_t id, qmlite::QueueDef& q) {
    EXPECT_EQ(qmlite::Begin(s, false), MQRC_NONE);
    const MQLONG rc = qmlite::QueueLoad(s, id, q);
    qmlite::Commit(s, false);
    return rc;
  };
  auto max_depth = [](qmlite::QueueDef& q) -> int64_t& {
    return q.a[static_cast<int>(qmlite::QAttr::MaxDepth)].i;
  };
  qmlite::QueueDef a = qmlite::DefaultQueue("CACHE.A", MQQT_LOCAL);
  max_depth(a) = 5;
  ASSERT_EQ(qmlite::QueueInsert(s, a), MQRC_NONE);
  qmlite::QueueDef q;
  ASSERT_EQ(load(a.id, q), MQRC_NONE);
  EXPECT_EQ(max_depth(q), 5);

  // Changed and read back in one transaction, then rolled back.
  ASSERT_EQ(qmlite::Begin(s, true), MQRC_NONE);
  max_depth(q) = 9;
  ASSERT_EQ(qmlite::QueueUpdate(s, q), MQRC_NONE);
  qmlite::QueueDef inside;
  ASSERT_EQ(qmlite::QueueLoad(s, a.id, inside), MQRC_NONE);
  EXPECT_EQ(max_depth(inside), 9);
  qmlite::Rollback(s);
  ASSERT_EQ(load(a.id, q), MQRC_NONE);
  EXPECT_EQ(max_depth(q), 5);

  // Deleted and replaced under the same id.
  ASSERT_EQ(qmlite::QueueRemove(s, a.id), MQRC_NONE);
  EXPECT_EQ(load(a.id, q), MQRC_UNKNOWN_OBJECT_NAME);
  qmlite::QueueDef b = qmlite::DefaultQueue("CACHE.B", MQQT_LOCAL);
  max_depth(b) = 7;
  ASSERT_EQ(qmlite::QueueInsert(s, b), MQRC_NONE);
  ASSERT_EQ(b.id, a.id);
  ASSERT_EQ(load(b.id, q), MQRC_NONE);
  EXPECT_EQ(q.name, "CACHE.B");
  EXPECT_EQ(max_depth(q), 7);
  qmlite::StoreClose(s);
}

} // namespace
} // namespace qmtest
