// Units of work, as IBM MQ documents them: a message put under syncpoint
// is not available until MQCMIT; a message got under syncpoint is hidden
// from others until MQCMIT removes it or MQBACK (or the end of the owning
// process) restores it with BackoutCount increased by one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

class UowTest : public QmTest {
protected:
  void SetUp() override {
    QmTest::SetUp();
    Mqsc("DEFINE QLOCAL(Q1)");
  }
};

// A forked process with its own connection, and a pipe each way: the child
// signals `up` when it reached its waiting point and waits on `down`.
struct Child {
  pid_t pid;
  int up, down;
};

Child Fork(void (*body)(int up, int down)) {
  int up[2], down[2];
  EXPECT_EQ(pipe(up), 0);
  EXPECT_EQ(pipe(down), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(up[0]);
    close(down[1]);
    body(up[1], down[0]);
    _exit(0);
  }
  close(up[1]);
  close(down[0]);
  return {pid, up[0], down[1]};
}

void Signal(int fd) { EXPECT_EQ(write(fd, "x", 1), 1); }
bool Await(int fd) {
  char c;
  return read(fd, &c, 1) == 1;
}

TEST_F(UowTest, UncommittedPutIsInvisibleToOthersUntilCommit) {
  MQHCONN a, b;
  MQHOBJ out, in;
  ASSERT_EQ(Connect(a).rc, MQRC_NONE);
  ASSERT_EQ(Connect(b).rc, MQRC_NONE);
  ASSERT_EQ(Open(a, "Q1", MQOO_OUTPUT, out).rc, MQRC_NONE);
  ASSERT_EQ(Open(b, "Q1", MQOO_INPUT_SHARED, in).rc, MQRC_NONE);
  ASSERT_EQ(Put(a, out, "m1", MQPMO_SYNCPOINT).rc, MQRC_NONE);
  std::string data;
  EXPECT_EQ(Get(b, in, data).rc, MQRC_NO_MSG_AVAILABLE);
  // The depth counts the uncommitted put.
  EXPECT_EQ(InquireInt(b, "Q1", MQIA_CURRENT_Q_DEPTH), 1);
  ASSERT_EQ(Commit(a).rc, MQRC_NONE);
  EXPECT_EQ(Get(b, in, data).rc, MQRC_NONE);
  EXPECT_EQ(data, "m1");
  Disconnect(a);
  Disconnect(b);
}

TEST_F(UowTest, BackedOutPutIsDiscarded) {
  MQHCONN h;
  MQHOBJ q;
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  ASSERT_EQ(Open(h, "Q1", MQOO_OUTPUT | MQOO_INPUT_SHARED, q).rc, MQRC_NONE);
  ASSERT_EQ(Put(h, q, "gone", MQPMO_SYNCPOINT).rc, MQRC_NONE);
  ASSERT_EQ(Backout(h).rc, MQRC_NONE);
  std::string data;
  EXPECT_EQ(Get(h, q, data).rc, MQRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(InquireInt(h, "Q1", MQIA_CURRENT_Q_DEPTH), 0);
  Disconnect(h);
}

TEST_F(UowTest, UncommittedGetIsHiddenAndBackoutRestoresItWithBackoutCount) {
  MQHCONN a, b;
  MQHOBJ qa, qb;
  ASSERT_EQ(Connect(a).rc, MQRC_NONE);
  ASSERT_EQ(Connect(b).rc, MQRC_NONE);
  ASSERT_EQ(Open(a, "Q1", MQOO_OUTPUT | MQOO_INPUT_SHARED, qa).rc, MQRC_NONE);
  ASSERT_EQ(Open(b, "Q1", MQOO_INPUT_SHARED | MQOO_BROWSE, qb).rc, MQRC_NONE);
  ASSERT_EQ(Put(a, qa, "poison").rc, MQRC_NONE);
  for (MQLONG round = 0; round < 2; ++round) {
    MQMD md = MQMD_DEFAULT;
    std::string data;
    ASSERT_EQ(Get(a, qa, data, MQGMO_SYNCPOINT, &md).rc, MQRC_NONE);
    EXPECT_EQ(md.BackoutCount, round);
    EXPECT_EQ(Get(b, qb, data).rc, MQRC_NO_MSG_AVAILABLE);
    EXPECT_EQ(Get(b, qb, data, MQGMO_BROWSE_FIRST).rc, MQRC_NO_MSG_AVAILABLE);
    ASSERT_EQ(Backout(a).rc, MQRC_NONE);
  }
  MQMD md = MQMD_DEFAULT;
  std::string data;
  ASSERT_EQ(Get(b, qb, data, MQGMO_SYNCPOINT, &md).rc, MQRC_NONE);
  EXPECT_EQ(md.BackoutCount, 2);
  ASSERT_EQ(Commit(b).rc, MQRC_NONE);
  EXPECT_EQ(Get(a, qa, data).rc, MQRC_NO_MSG_AVAILABLE);
  Disconnect(a);
  Disconnect(b);
}

// On UNIX an MQDISC with a unit of work in progress commits it.
TEST_F(UowTest, DisconnectCommitsTheUnit) {
  MQHCONN h;
  MQHOBJ q;
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  ASSERT_EQ(Open(h, "Q1", MQOO_OUTPUT | MQOO_INPUT_SHARED, q).rc, MQRC_NONE);
  ASSERT_EQ(Put(h, q, "a").rc, MQRC_NONE);
  ASSERT_EQ(Put(h, q, "b").rc, MQRC_NONE);
  std::string data;
  ASSERT_EQ(Get(h, q, data, MQGMO_SYNCPOINT).rc, MQRC_NONE);
  ASSERT_EQ(Put(h, q, "c", MQPMO_SYNCPOINT).rc, MQRC_NONE);
  Disconnect(h);
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  EXPECT_EQ(Drain(h, "Q1"), (std::vector<std::string>{"b", "c"}));
  Disconnect(h);
}

TEST_F(UowTest, UnitOfAnotherProcessIsInvisibleUntilItCommits) {
  const Child child = Fork([](int up, int down) {
    MQHCONN h;
    MQHOBJ q;
    if (Connect(h).rc != MQRC_NONE || Open(h, "Q1", MQOO_OUTPUT, q).rc != MQRC_NONE) _exit(1);
    Put(h, q, "from child", MQPMO_SYNCPOINT);
    Signal(up);
    Await(down);
    Commit(h);
    Disconnect(h);
  });
  MQHCONN h;
  MQHOBJ q;
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  ASSERT_EQ(Open(h, "Q1", MQOO_INPUT_SHARED, q).rc, MQRC_NONE);
  ASSERT_TRUE(Await(child.up));
  std::string data;
  EXPECT_EQ(Get(h, q, data).rc, MQRC_NO_MSG_AVAILABLE);
  Signal(child.down);
  EXPECT_EQ(Get(h, q, data, MQGMO_NO_SYNCPOINT, nullptr, 65536, 10000).rc, MQRC_NONE);
  EXPECT_EQ(data, "from child");
  int status = 0;
  waitpid(child.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Disconnect(h);
}

// A process that ends without MQDISC while holding a unit: its gets are
// restored (BackoutCount 1) and its puts discarded when the queue manager
// is next used.
TEST_F(UowTest, UnitOfKilledProcessIsBackedOut) {
  MQHCONN h;
  MQHOBJ q;
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  ASSERT_EQ(Open(h, "Q1", MQOO_OUTPUT | MQOO_INPUT_SHARED, q).rc, MQRC_NONE);
  ASSERT_EQ(Put(h, q, "taken").rc, MQRC_NONE);
  const Child child = Fork([](int up, int) {
    MQHCONN c;
    MQHOBJ cq;
    std::string data;
    if (Connect(c).rc != MQRC_NONE || Open(c, "Q1", MQOO_INPUT_SHARED | MQOO_OUTPUT, cq).rc)
      _exit(1);
    Get(c, cq, data, MQGMO_SYNCPOINT);
    Put(c, cq, "never committed", MQPMO_SYNCPOINT);
    Signal(up);
    pause();
  });
  ASSERT_TRUE(Await(child.up));
  std::string data;
  EXPECT_EQ(Get(h, q, data).rc, MQRC_NO_MSG_AVAILABLE);
  kill(child.pid, SIGKILL);
  waitpid(child.pid, nullptr, 0);
  // A waiting get sees the message come back once the owner is found dead.
  MQMD md = MQMD_DEFAULT;
  ASSERT_EQ(Get(h, q, data, MQGMO_NO_SYNCPOINT, &md, 65536, 10000).rc, MQRC_NONE);
  EXPECT_EQ(data, "taken");
  EXPECT_EQ(md.BackoutCount, 1);
  EXPECT_EQ(Get(h, q, data).rc, MQRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(InquireInt(h, "Q1", MQIA_CURRENT_Q_DEPTH), 0);
  Disconnect(h);
}

} // namespace
} // namespace qmtest

namespace qmtest {
namespace {

// Gets every message of Q1, writing each as a line to `up`; under syncpoint
// commits every ten (MQDISC commits the rest).
void ConsumeAll(int up, MQLONG gmo_options) {
  MQHCONN c;
  MQHOBJ cq;
  if (Connect(c).rc != MQRC_NONE || Open(c, "Q1", MQOO_INPUT_SHARED, cq).rc != MQRC_NONE) _exit(1);
  std::string data;
  for (int n = 1; Get(c, cq, data, gmo_options).rc == MQRC_NONE; ++n) {
    data += '\n';
    if (write(up, data.data(), data.size()) != static_cast<ssize_t>(data.size())) _exit(1);
    if ((gmo_options & MQGMO_SYNCPOINT) && n % 10 == 0) Commit(c);
  }
  Disconnect(c);
}

std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  return out;
}

// Consumers in two processes share a queue: each message is got exactly
// once, whether got under syncpoint or not.
TEST_F(UowTest, ConsumersInTwoProcessesGetEachMessageOnce) {
  MQHCONN h;
  MQHOBJ q;
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  ASSERT_EQ(Open(h, "Q1", MQOO_OUTPUT, q).rc, MQRC_NONE);
  constexpr int kCount = 2000;
  for (int i = 0; i < kCount; ++i)
    ASSERT_EQ(Put(h, q, std::to_string(i)).rc, MQRC_NONE);
  Disconnect(h);
  const Child with = Fork([](int up, int) { ConsumeAll(up, MQGMO_SYNCPOINT); });
  const Child without = Fork([](int up, int) { ConsumeAll(up, MQGMO_NO_SYNCPOINT); });
  std::istringstream lines(ReadAll(with.up) + ReadAll(without.up));
  for (const Child& c : {with, without}) {
    int status = 0;
    waitpid(c.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::multiset<std::string> got;
  for (std::string line; std::getline(lines, line);)
    got.insert(line);
  EXPECT_EQ(got.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i)
    EXPECT_EQ(got.count(std::to_string(i)), 1u) << i;
}

} // namespace
} // namespace qmtest
