// A queue manager on a full file system: puts fail with 2192 and the unit
// that met it backs out whole; connecting, opening, browsing, getting and
// committing still work, so the messages can be taken off; endmqm and
// strmqm work and say what happened; the drain makes room for puts again.
// The file system is a 16 MiB tmpfs, mounted for the test (skipped where
// this process may not mount).
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qmlite/admin/control.h"
#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

std::string Payload(int n) {
  char head[16];
  std::snprintf(head, sizeof head, "m%06d", n);
  return std::string(head) + std::string(993, 'x');
}

class FullFsTest : public QmTest {
protected:
  std::string small_;
  void SetUp() override {
    QmTest::SetUp();
    small_ = home_ + "/small";
    ASSERT_EQ(mkdir(small_.c_str(), 0700), 0);
    if (mount("tmpfs", small_.c_str(), "tmpfs", 0, "size=16m") != 0) {
      std::printf("note: no tmpfs could be mounted here; the full file system is not tested\n");
      small_.clear();
      GTEST_SKIP() << "no tmpfs mount here";
    }
    setenv("QMLITE_HOME", small_.c_str(), 1);
    std::string msg;
    ASSERT_EQ(qmlite::CreateQmgr("QMF", false, msg), 0) << msg;
    ASSERT_EQ(qmlite::StartQmgr("QMF", msg), 0) << msg;
    Mqsc("DEFINE QLOCAL(Q1) MAXDEPTH(999999999)", "QMF");
  }
  void TearDown() override {
    if (!small_.empty()) umount2(small_.c_str(), MNT_DETACH);
    QmTest::TearDown();
  }
  // Takes whatever room is left, as another program filling the disk.
  void FillUp() {
    const int fd = open((small_ + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    for (const std::string& crumb : {std::string(512, 'f'), std::string(1, 'f')})
      while (write(fd, crumb.data(), crumb.size()) > 0) {
      }
    close(fd);
  }
  std::string Status() {
    for (const auto& [name, status] : qmlite::QmgrStatuses())
      if (name == "QMF") return status;
    return "<none>";
  }
};

TEST_F(FullFsTest, MessagesCanBeTakenOffAndPutsFail2192) {
  MQHCONN h;
  MQHOBJ out;
  ASSERT_EQ(Connect(h, "QMF").rc, MQRC_NONE);
  ASSERT_EQ(Open(h, "Q1", MQOO_OUTPUT, out).rc, MQRC_NONE);
  // Units of ten persistent messages until the file system is full.
  int committed = 0;
  Reply full;
  for (int n = 1; n < 100000 && full.rc == MQRC_NONE; n += 10) {
    for (int i = n; i < n + 10 && full.rc == MQRC_NONE; ++i) {
      MQMD md = MQMD_DEFAULT;
      md.Persistence = MQPER_PERSISTENT;
      full = Put(h, out, Payload(i), MQPMO_SYNCPOINT, &md);
    }
    if (full.rc == MQRC_NONE) full = Commit(h);
    if (full.rc == MQRC_NONE) committed = n + 9;
  }
  ASSERT_EQ(full.rc, MQRC_STORAGE_MEDIUM_FULL);
  ASSERT_GT(committed, 100);
  EXPECT_EQ(Backout(h).rc, MQRC_NONE);
  Disconnect(h);
  FillUp();

  // A new connection drains it: browse, gets under syncpoint with their
  // commits, and gets outside syncpoint.
  MQHOBJ in;
  ASSERT_EQ(Connect(h, "QMF").rc, MQRC_NONE);
  ASSERT_EQ(Open(h, "Q1", MQOO_INPUT_SHARED | MQOO_BROWSE | MQOO_OUTPUT, in).rc, MQRC_NONE);
  std::string data;
  ASSERT_EQ(Get(h, in, data, MQGMO_BROWSE_FIRST).rc, MQRC_NONE);
  EXPECT_EQ(data, Payload(1));
  const Reply refused = Put(h, in, "while full");
  EXPECT_EQ(refused.rc, MQRC_STORAGE_MEDIUM_FULL);
  std::vector<std::string> got, want;
  for (int i = 1; i <= committed; ++i)
    want.push_back(Payload(i));
  Reply r;
  while ((r = Get(h, in, data, got.size() < 500 ? MQGMO_SYNCPOINT : MQGMO_NO_SYNCPOINT)).rc ==
         MQRC_NONE) {
    got.push_back(data);
    if (got.size() % 50 == 0 && got.size() <= 500) {
      ASSERT_EQ(Commit(h).rc, MQRC_NONE);
    }
  }
  EXPECT_EQ(r.rc, MQRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(Commit(h).rc, MQRC_NONE);
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "every committed message once, in order";
  EXPECT_EQ(InquireInt(h, "Q1", MQIA_CURRENT_Q_DEPTH), 0);
  Disconnect(h);

  // The control commands still work, and tell the truth.
  std::string msg;
  EXPECT_EQ(qmlite::EndQmgr("QMF", qmlite::EndMode::Immediate, msg), qmlite::kExitOk) << msg;
  EXPECT_EQ(msg, "Queue manager 'QMF' ended.");
  EXPECT_EQ(Status(), "Ended normally");
  EXPECT_EQ(qmlite::StartQmgr("QMF", msg), qmlite::kExitOk) << msg;
  EXPECT_EQ(Status(), "Running");

  // The drain gave the pages it freed back to the file system, and with
  // that room the reserve is whole again: puts work again.
  ASSERT_EQ(Connect(h, "QMF").rc, MQRC_NONE);
  ASSERT_EQ(Open(h, "Q1", MQOO_OUTPUT | MQOO_INPUT_SHARED, out).rc, MQRC_NONE);
  EXPECT_EQ(Put(h, out, "room again").rc, MQRC_NONE);
  EXPECT_EQ(Drain(h, "Q1"), std::vector<std::string>{"room again"});
  Disconnect(h);
}

} // namespace
} // namespace qmtest
