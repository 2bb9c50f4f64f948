// Who owns a unit of work: the identity of processes, connection ids that
// are never given twice, a unit taken back from a connection the queue
// manager no longer knows, and databases of an earlier qmlite.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "qmlite/admin/control.h"
#include "qmlite/core/home.h"
#include "qmlite/core/process.h"
#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

// A child that has exited: reaped (its pid is free) or not (a zombie).
pid_t EndedChild(bool reap) {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  if (reap) {
    waitpid(pid, nullptr, 0);
  } else {
    // Until it is a zombie: its /proc entry shows state Z.
    for (int i = 0; i < 2000; ++i) {
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) break;
      usleep(1000);
    }
  }
  return pid;
}

TEST(ProcessIdentity, OnlyAProcessCertainlyEndedIsGone) {
  qmlite::ProcessId self;
  ASSERT_TRUE(qmlite::SelfProcess(self));
  const pid_t reaped = EndedChild(true), zombie = EndedChild(false);
  struct Case {
    const char* what;
    qmlite::ProcessId id;
    bool gone;
  } cases[] = {
      {"this process", self, false},
      {"a pid of an ended process", {reaped, self.start, self.boot, self.pidns}, true},
      {"a zombie", {zombie, self.start, self.boot, self.pidns}, true},
      {"this pid with another start time", {self.pid, self.start + 1, self.boot, self.pidns}, true},
      {"a process of an earlier boot", {self.pid, self.start, "another-boot", self.pidns}, true},
      {"a pid of another namespace", {reaped, 1, self.boot, "pid:[1]"}, false},
      {"a row of an earlier qmlite (no boot, no namespace)", {self.pid, self.start, "", ""}, false},
      {"no pid at all", {0, 0, self.boot, self.pidns}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qmlite::ProcessGone(c.id), c.gone) << c.what;
  waitpid(zombie, nullptr, 0);
}

class OwnerTest : public QmTest {
protected:
  void SetUp() override {
    QmTest::SetUp();
    Mqsc("DEFINE QLOCAL(Q1)");
  }
};

// A later connection never gets the id of an earlier one, even when that
// one was the newest and its row is gone: rows it left could otherwise be
// settled by the newcomer.
TEST_F(OwnerTest, ConnectionIdsAreNeverGivenTwice) {
  MQHCONN a, b;
  ASSERT_EQ(Connect(a).rc, MQRC_NONE);
  const long first = DbNumber("SELECT max(id) FROM conns");
  Disconnect(a);
  ASSERT_EQ(DbNumber("SELECT count(*) FROM conns"), 0);
  ASSERT_EQ(Connect(b).rc, MQRC_NONE);
  EXPECT_GT(DbNumber("SELECT max(id) FROM conns"), first);
  Disconnect(b);
}

// endmqm -i and strmqm between a put under syncpoint and its MQCMIT: the
// restart backed the unit out, so the commit must say so, not succeed, and
// the connection can start no new unit.
TEST_F(OwnerTest, CommitOfAUnitARestartBackedOutFails) {
  MQHCONN h, other;
  MQHOBJ q;
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  ASSERT_EQ(Open(h, "Q1", MQOO_OUTPUT, q).rc, MQRC_NONE);
  ASSERT_EQ(Put(h, q, "in the unit", MQPMO_SYNCPOINT).rc, MQRC_NONE);
  std::string msg;
  ASSERT_EQ(qmlite::EndQmgr("QM1", qmlite::EndMode::Immediate, msg), 0) << msg;
  ASSERT_EQ(qmlite::StartQmgr("QM1", msg), 0) << msg;
  EXPECT_EQ(Commit(h).rc, MQRC_BACKED_OUT);
  const Reply late = Put(h, q, "after the restart", MQPMO_SYNCPOINT);
  EXPECT_EQ(late.cc, MQCC_FAILED);
  EXPECT_EQ(late.rc, MQRC_CONNECTION_BROKEN);
  ASSERT_EQ(Connect(other).rc, MQRC_NONE);
  EXPECT_EQ(Drain(other, "Q1"), std::vector<std::string>{});
  EXPECT_EQ(InquireInt(other, "Q1", MQIA_CURRENT_Q_DEPTH), 0);
  Disconnect(other);
  Disconnect(h);
}

// A database whose conns table an earlier qmlite made (ids reused) is
// upgraded when opened: its rows are kept, new ids follow every id any row
// names, and rows of ended or unknown connections are backed out.
TEST_F(OwnerTest, DatabaseOfAnEarlierQmliteIsUpgradedInPlace) {
  MQHCONN h;
  MQHOBJ q;
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  ASSERT_EQ(Open(h, "Q1", MQOO_OUTPUT, q).rc, MQRC_NONE);
  ASSERT_EQ(Put(h, q, "kept").rc, MQRC_NONE);
  Disconnect(h);
  const pid_t ended = EndedChild(true);
  const std::string copy_kept =
      "INSERT INTO msgs(qid, state, conn, prio_key, persistent, expires, msgid, correlid, groupid,"
      " put_ms, md, props, data) SELECT qid, %STATE%, %CONN%, prio_key, persistent, expires, msgid,"
      " correlid, groupid, put_ms + 1, md, props, CAST('%DATA%' AS BLOB) FROM msgs WHERE id = 1;";
  auto row = [&](const char* state, const char* conn, const char* data) {
    std::string s = copy_kept;
    s.replace(s.find("%STATE%"), 7, state);
    s.replace(s.find("%CONN%"), 6, conn);
    s.replace(s.find("%DATA%"), 6, data);
    return s;
  };
  DbSql("DROP TRIGGER msgs_owner_put; DROP TRIGGER msgs_owner_get; DROP TABLE conns;"
        "CREATE TABLE conns(id INTEGER PRIMARY KEY, pid INTEGER NOT NULL, start INTEGER NOT NULL,"
        " appl TEXT NOT NULL, user TEXT NOT NULL, since INTEGER NOT NULL);"
        "INSERT INTO conns VALUES(3, " +
        std::to_string(ended) + ", 1, 'app', 'user', 0);" + row("1", "3", "put by 3") +
        row("2", "3", "got by 3") + row("2", "9", "got by 9") +
        // An earlier qmlite had no depths table: its column held the
        // committed depth, pending gets still in it.
        "DROP TABLE depths; UPDATE queues SET depth = 3 WHERE name = 'Q1';");
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  EXPECT_NE(DbText("SELECT sql FROM sqlite_master WHERE name = 'conns'").find("AUTOINCREMENT"),
            std::string::npos);
  EXPECT_GT(DbNumber("SELECT max(id) FROM conns"), 9);
  EXPECT_EQ(DbNumber("SELECT count(*) FROM msgs WHERE state <> 0"), 0);
  EXPECT_EQ(InquireInt(h, "Q1", MQIA_CURRENT_Q_DEPTH), 3);
  EXPECT_EQ(Drain(h, "Q1"), (std::vector<std::string>{"kept", "got by 3", "got by 9"}));
  Disconnect(h);
}

} // namespace
} // namespace qmtest
