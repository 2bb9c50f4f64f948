// The queue manager's status as the calls of a connection see it: each
// call answers from the status it read last while the shared counts of
// status writes say nothing changed, so these tests change the status
// behind a connection that has just read it: from another process, by a
// writer killed at any moment, by a writer that never finished counting,
// and with the counts out of reach.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "qmlite/admin/control.h"
#include "qmlite/core/home.h"
#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

class QmgrStatusTest : public OneQueueTest {
protected:
  static std::string Dir() { return qmlite::QmgrDir("QM1"); }

  // The STATUS row as the database holds it (2 when there is none).
  static int Stored() {
    return static_cast<int>(
        DbNumber("SELECT coalesce((SELECT value FROM qmgr WHERE attr='STATUS'), 2)"));
  }
  // Writes the STATUS row the way a status writer's commit does, without
  // touching the counts.
  static void Store(int v) {
    DbSql("UPDATE qmgr SET value='" + std::to_string(v) + "' WHERE attr='STATUS'");
  }

  // endmqm -i in a child process; its exit code, or -1 when it was killed
  // after `kill_after_us` (negative: never).
  static int EndInChild(int kill_after_us = -1) {
    const pid_t pid = fork();
    if (pid == 0) {
      std::string msg;
      _exit(qmlite::EndQmgr("QM1", qmlite::EndMode::Immediate, msg));
    }
    if (kill_after_us >= 0) {
      usleep(static_cast<useconds_t>(kill_after_us));
      kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void Restart() {
    std::string msg;
    ASSERT_EQ(qmlite::StartQmgr("QM1", msg), 0) << msg;
  }
};

TEST_F(QmgrStatusTest, AnEndFromAnotherProcessStopsTheNextCall) {
  ASSERT_EQ(Put(h_, q_, "before").rc, MQRC_NONE);
  ASSERT_EQ(Put(h_, q_, "before, the status read again or not").rc, MQRC_NONE);
  ASSERT_EQ(EndInChild(), 0);
  std::string data;
  const Reply put = Put(h_, q_, "after"), get = Get(h_, q_, data);
  EXPECT_EQ(put.cc, MQCC_FAILED);
  EXPECT_EQ(put.rc, MQRC_Q_MGR_STOPPING);
  EXPECT_EQ(get.cc, MQCC_FAILED);
  EXPECT_EQ(get.rc, MQRC_Q_MGR_STOPPING);
  Restart();
}

// A writer killed at any moment: whatever it left in the database, the
// connection's next call agrees with it.
TEST_F(QmgrStatusTest, AWriterKilledAtAnyMomentIsNeverMissed) {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay(0, 20000);
  int ended = 0, survived = 0;
  for (int round = 0; round < 40; ++round) {
    ASSERT_EQ(Put(h_, q_, "x").rc, MQRC_NONE) << round;
    EndInChild(delay(random));
    const int stored = Stored();
    const Reply put = Put(h_, q_, "x");
    if (stored == 2) {
      ASSERT_EQ(put.rc, MQRC_Q_MGR_STOPPING) << round;
      ++ended;
      Restart();
      // The connection does not live through a restart.
      Disconnect(h_);
      ASSERT_EQ(Connect(h_).rc, MQRC_NONE);
      ASSERT_EQ(Open(h_, "Q1", MQOO_OUTPUT | MQOO_INPUT_SHARED | MQOO_BROWSE, q_).rc, MQRC_NONE);
    } else {
      ASSERT_EQ(stored, 0) << round;
      ASSERT_EQ(put.rc, MQRC_NONE) << round;
      ++survived;
    }
  }
  RecordProperty("ended", ended);
  RecordProperty("survived", survived);
}

// A writer that counted itself in and died before counting out: while the
// counts stay apart, every call reads the status from the database.
TEST_F(QmgrStatusTest, CountsLeftApartSendEveryReadToTheDatabase) {
  ASSERT_EQ(Put(h_, q_, "before").rc, MQRC_NONE);
  const int fd = open((Dir() + "/status").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  uint64_t begun = 0;
  ASSERT_EQ(pread(fd, &begun, sizeof begun, 0), static_cast<ssize_t>(sizeof begun));
  ++begun;
  ASSERT_EQ(pwrite(fd, &begun, sizeof begun, 0), static_cast<ssize_t>(sizeof begun));
  close(fd);
  ASSERT_EQ(Put(h_, q_, "counts apart, nothing changed").rc, MQRC_NONE);
  Store(2); // its commit
  EXPECT_EQ(Put(h_, q_, "ended").rc, MQRC_Q_MGR_STOPPING);
  Store(0);
  EXPECT_EQ(Put(h_, q_, "running again").rc, MQRC_NONE);
  Store(2);
  EXPECT_EQ(Put(h_, q_, "ended again").rc, MQRC_Q_MGR_STOPPING);
  Restart();
}

// A writer that cannot reach the counts changes nothing: the connection
// would not have learnt of it.
TEST_F(QmgrStatusTest, AnEndThatCannotCountIsRefused) {
  ASSERT_EQ(Put(h_, q_, "before").rc, MQRC_NONE);
  const std::string counts = Dir() + "/status";
  ASSERT_EQ(rename(counts.c_str(), (counts + ".aside").c_str()), 0);
  ASSERT_EQ(mkdir(counts.c_str(), 0700), 0); // opens neither as it is nor anew
  std::string msg;
  EXPECT_EQ(qmlite::EndQmgr("QM1", qmlite::EndMode::Immediate, msg), qmlite::kExitFailed);
  EXPECT_EQ(msg, "AMQ8101E: Queue manager 'QM1' could not be ended: RC(2102).");
  EXPECT_EQ(Stored(), 0);
  EXPECT_EQ(Put(h_, q_, "still running").rc, MQRC_NONE);
  ASSERT_EQ(rmdir(counts.c_str()), 0);
  ASSERT_EQ(rename((counts + ".aside").c_str(), counts.c_str()), 0);
  ASSERT_EQ(EndInChild(), 0);
  EXPECT_EQ(Put(h_, q_, "after").rc, MQRC_Q_MGR_STOPPING);
  Restart();
}

// A queue manager made before the counts: the first open makes the file,
// and a change is seen through it.  (A file removed under live connections
// would leave them counting on the old one, as with SQLite's own shared
// index: the test ends its connection first.)
TEST_F(QmgrStatusTest, AMissingFileOfCountsIsMadeAgain) {
  Disconnect(h_);
  ASSERT_EQ(unlink((Dir() + "/status").c_str()), 0);
  ASSERT_EQ(Connect(h_).rc, MQRC_NONE);
  ASSERT_EQ(Open(h_, "Q1", MQOO_OUTPUT, q_).rc, MQRC_NONE);
  struct stat st {};
  ASSERT_EQ(stat((Dir() + "/status").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 16);
  ASSERT_EQ(Put(h_, q_, "before").rc, MQRC_NONE);
  ASSERT_EQ(EndInChild(), 0);
  EXPECT_EQ(Put(h_, q_, "after").rc, MQRC_Q_MGR_STOPPING);
  Restart();
}

} // namespace
} // namespace qmtest
