// The depth of a queue against processes killed at random moments while
// they put and get, in and outside units, persistent or not, on a queue
// often full.  Once their units are recovered, the database is whole, MQINQ and DISPLAY agree
// with the messages a browse sees, no message is there twice, and puts are
// refused with MQRC_Q_FULL exactly from MAXDEPTH on; a restart after the kills
// keeps the persistent messages only, and a queue removed and defined
// again (given the same id) starts from nothing.  In rounds of puts only
// (no get to give back) the depth never passes MAXDEPTH.
//
// QMLITE_KILL_ROUNDS sets the number of rounds (three workers each) for a
// longer local run; QMLITE_KILL_SEED repeats one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qmlite/admin/control.h"
#include "qmlite/admin/mqsc_exec.h"
#include "qmlite/core/home.h"
#include "qmlite/core/store.h"
#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

constexpr int kMaxDepth = 40;
constexpr int kWorkers = 3;

long EnvLong(const char* name, long dflt) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : dflt;
}

// Once connected, tells `ready` and waits for a byte on `go`: the workers
// start together, not one connecting while the others keep the database
// busy.  Then puts and gets on Q1 at random until killed.  A body names
// whether it is persistent ('P' or 'N' first), its worker and its number.
[[noreturn]] void Work(unsigned seed, long id, bool puts_only, int ready, int go) {
  MQHCONN h;
  MQHOBJ q;
  if (Connect(h).rc != MQRC_NONE || Open(h, "Q1", MQOO_OUTPUT | MQOO_INPUT_SHARED, q).rc) _exit(1);
  char c;
  if (write(ready, "x", 1) != 1 || read(go, &c, 1) != 1) _exit(1);
  std::mt19937 random(seed);
  std::string data;
  for (long n = 0;; ++n) {
    const unsigned pick = random() % 16;
    const MQLONG sync = random() % 2 ? MQPMO_SYNCPOINT : MQPMO_NO_SYNCPOINT;
    if (pick < 7) {
      MQMD md = MQMD_DEFAULT;
      md.Persistence = random() % 2 ? MQPER_PERSISTENT : MQPER_NOT_PERSISTENT;
      const std::string body = (md.Persistence == MQPER_PERSISTENT ? "P" : "N") +
                               std::to_string(id) + "-" + std::to_string(n);
      Put(h, q, body, sync, &md);
    } else if (pick < 14 && !puts_only) {
      Get(h, q, data, sync == MQPMO_SYNCPOINT ? MQGMO_SYNCPOINT : MQGMO_NO_SYNCPOINT);
    } else if (pick == 14) {
      Commit(h);
    } else {
      Backout(h);
    }
  }
}

class DepthKillTest : public QmTest {
protected:
  void SetUp() override {
    QmTest::SetUp();
    Mqsc("DEFINE QLOCAL(Q0)\nDEFINE QLOCAL(Q1) MAXDEPTH(" + std::to_string(kMaxDepth) + ")");
  }

  // Starts the workers, waits until each is connected, lets them run for
  // a random while and kills them all.
  void KillWorkers(std::mt19937& random, bool puts_only) {
    std::vector<pid_t> pids;
    std::vector<int> ready;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    for (int w = 0; w < kWorkers; ++w) {
      int p[2];
      ASSERT_EQ(pipe(p), 0);
      const unsigned seed = static_cast<unsigned>(random());
      const long id = ++workers_;
      const pid_t pid = fork();
      if (pid == 0) {
        close(p[0]);
        close(go[1]);
        Work(seed, id, puts_only, p[1], go[0]);
      }
      close(p[1]);
      pids.push_back(pid);
      ready.push_back(p[0]);
    }
    for (const int fd : ready) {
      char c;
      EXPECT_EQ(read(fd, &c, 1), 1) << "a worker did not start";
      close(fd);
    }
    close(go[0]);
    EXPECT_EQ(write(go[1], std::string(kWorkers, 'x').data(), kWorkers), kWorkers);
    close(go[1]);
    usleep(std::uniform_int_distribution<useconds_t>(0, 60000)(random));
    for (const pid_t pid : pids) {
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status)) << "a worker stopped by itself: " << status;
    }
  }

  // CURDEPTH of Q1 as DISPLAY shows it (-1 when it shows none).
  static long Displayed() {
    qmlite::Store s;
    if (qmlite::OpenQmgr("QM1", s) != MQRC_NONE) return -1;
    std::istringstream in("DISPLAY QLOCAL(Q1) CURDEPTH");
    std::string command;
    qmlite::MqscResult r;
    qmlite::MqscCommand cmd;
    std::string error;
    if (qmlite::ReadMqscCommand(in, command) && qmlite::ParseMqsc(command, cmd, error))
      r = qmlite::ExecMqsc(s, cmd);
    qmlite::StoreClose(s);
    for (const std::string& line : r.lines)
      if (const size_t at = line.find("CURDEPTH("); at != std::string::npos)
        return std::strtol(line.c_str() + at + 9, nullptr, 10);
    return -1;
  }

  // The bodies a browse of Q1 sees.
  static std::vector<std::string> Browse(MQHCONN h) {
    std::vector<std::string> seen;
    MQHOBJ q;
    EXPECT_EQ(Open(h, "Q1", MQOO_BROWSE, q).rc, MQRC_NONE);
    std::string data;
    while (Get(h, q, data, MQGMO_BROWSE_NEXT | MQGMO_NO_SYNCPOINT).rc == MQRC_NONE)
      seen.push_back(data);
    Close(h, q);
    return seen;
  }

  // Every view of the depth against what a browse sees, then the queue
  // filled to MAXDEPTH and taken back to where it was.
  void CheckDepth(const std::string& when, bool persistent_only = false, bool puts_only = false) {
    EXPECT_EQ(DbText("PRAGMA integrity_check"), "ok") << when;
    MQHCONN h;
    ASSERT_EQ(Connect(h).rc, MQRC_NONE) << when;
    const std::vector<std::string> seen = Browse(h);
    const long depth = static_cast<long>(seen.size());
    EXPECT_EQ(InquireInt(h, "Q1", MQIA_CURRENT_Q_DEPTH), depth) << when;
    EXPECT_EQ(Displayed(), depth) << when;
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size())
        << when << ": a message is there twice";
    for (const std::string& body : seen)
      EXPECT_TRUE(!persistent_only || body[0] == 'P')
          << when << ": " << body << " outlived the restart";
    MQHOBJ q;
    ASSERT_EQ(Open(h, "Q1", MQOO_OUTPUT | MQOO_INPUT_SHARED, q).rc, MQRC_NONE) << when;
    int accepted = 0;
    Reply put;
    // Gets take the oldest first, so some of these stay: each is new.
    while ((put = Put(h, q, "fill" + std::to_string(++fills_))).rc == MQRC_NONE)
      ++accepted;
    // A get backed out gives its message back even to a full queue, as in
    // IBM MQ, so the depth may be above MAXDEPTH; no put is taken then.
    const long full = std::max<long>(depth, kMaxDepth);
    over_ += depth > kMaxDepth;
    // Without gets to give back, no put ever went past MAXDEPTH.
    EXPECT_TRUE(!puts_only || depth <= kMaxDepth) << when << ": depth " << depth;
    EXPECT_EQ(put.rc, MQRC_Q_FULL) << when;
    EXPECT_EQ(depth + accepted, full) << when;
    EXPECT_EQ(InquireInt(h, "Q1", MQIA_CURRENT_Q_DEPTH), full) << when;
    std::string data;
    for (int i = 0; i < accepted; ++i)
      ASSERT_EQ(Get(h, q, data).rc, MQRC_NONE) << when;
    Close(h, q);
    EXPECT_EQ(InquireInt(h, "Q1", MQIA_CURRENT_Q_DEPTH), depth) << when;
    Disconnect(h);
  }
  int over_ = 0;     // checks that found the queue above MAXDEPTH
  long workers_ = 0; // workers started, each one's messages named by its number
  long fills_ = 0;   // messages the checks put
};

TEST_F(DepthKillTest, TheDepthIsTheMessagesAfterEveryKill) {
  const long rounds = EnvLong("QMLITE_KILL_ROUNDS", 12);
  unsigned seed = static_cast<unsigned>(EnvLong("QMLITE_KILL_SEED", 0));
  if (seed == 0) seed = std::random_device{}();
  std::mt19937 random(seed);
  int restarts = 0, redefined = 0;
  for (long round = 1; round <= rounds && !HasFailure(); ++round) {
    const std::string when = "round " + std::to_string(round) + ", seed " + std::to_string(seed);
    const bool puts_only = round % 3 == 0;
    KillWorkers(random, puts_only);
    if (round % 4 == 0) {
      // A crash and a start: the killed units are simply forgotten.
      std::string msg;
      ASSERT_EQ(qmlite::EndQmgr("QM1", qmlite::EndMode::Immediate, msg), 0) << msg;
      ASSERT_EQ(qmlite::StartQmgr("QM1", msg), 0) << msg;
      ++restarts;
      CheckDepth(when + ", after a restart", true);
      continue;
    }
    // Any change of a queue first recovers the units of ended processes.
    Mqsc("ALTER QLOCAL(Q0) DESCR('round " + std::to_string(round) + "')");
    CheckDepth(when, false, puts_only);
    if (round % 5 == 0) {
      Mqsc("DELETE QLOCAL(Q1) PURGE\nDEFINE QLOCAL(Q1) MAXDEPTH(" + std::to_string(kMaxDepth) +
           ")");
      ++redefined;
      CheckDepth(when + ", defined again");
    }
  }
  std::printf(
      "depth-kill: rounds=%ld kills=%ld restarts=%d redefined=%d above_maxdepth=%d seed=%u\n",
      rounds, rounds * kWorkers, restarts, redefined, over_, seed);
}

} // namespace
} // namespace qmtest
