// Space given back: a drained queue manager returns to the size of an empty
// one, the messages that stay are untouched by the pages moving under them,
// older databases convert, and a process killed while draining loses
// nothing.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "qmlite/core/home.h"
#include "qmlite/core/store.h"
#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

class SpaceTest : public QmTest {
protected:
  void SetUp() override {
    QmTest::SetUp();
    Mqsc("DEFINE QLOCAL(Q1) MAXDEPTH(100000)\nDEFINE QLOCAL(Q2) MAXDEPTH(100000)");
    db_ = home_ + "/QM1/qm.db";
    empty_ = Bytes();
  }
  // The database and its write-ahead log.
  int64_t Bytes() const {
    int64_t n = 0;
    for (const char* suffix : {"", "-wal"}) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(db_ + suffix, ec);
      if (!ec) n += static_cast<int64_t>(size);
    }
    return n;
  }
  // The first column of the first row, as text.
  std::string Pragma(const char* sql) const {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    std::string v = sqlite3_step(st) == SQLITE_ROW
                        ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0))
                        : "";
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
  }
  void RunSql(const char* sql) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  // `count` messages of 1 KB on Q1; every 25th put also leaves a short
  // message on Q2, so the ones that stay are spread over the file.
  std::vector<std::string> Fill(MQHCONN h, int count) {
    MQHOBJ q1, q2;
    EXPECT_EQ(Open(h, "Q1", MQOO_OUTPUT, q1).rc, MQRC_NONE);
    EXPECT_EQ(Open(h, "Q2", MQOO_OUTPUT, q2).rc, MQRC_NONE);
    std::vector<std::string> kept;
    for (int i = 0; i < count; ++i) {
      std::string data(1024, static_cast<char>('a' + i % 26));
      data.replace(0, std::to_string(i).size(), std::to_string(i));
      EXPECT_EQ(Put(h, q1, data, i % 2 ? MQPMO_SYNCPOINT : MQPMO_NO_SYNCPOINT).rc, MQRC_NONE);
      if (i % 100 == 99) {
        EXPECT_EQ(Commit(h).rc, MQRC_NONE);
      }
      if (i % 25 == 0) {
        kept.push_back("kept " + std::to_string(i) + std::string(i % 300, '.'));
        EXPECT_EQ(Put(h, q2, kept.back()).rc, MQRC_NONE);
      }
    }
    EXPECT_EQ(Commit(h).rc, MQRC_NONE);
    Close(h, q1);
    Close(h, q2);
    return kept;
  }
  std::string db_;
  int64_t empty_ = 0;
};

std::vector<std::string> Browse(MQHCONN h, const std::string& queue) {
  MQHOBJ q;
  EXPECT_EQ(Open(h, queue, MQOO_BROWSE, q).rc, MQRC_NONE);
  std::vector<std::string> seen;
  std::string data;
  while (Get(h, q, data, MQGMO_BROWSE_NEXT).rc == MQRC_NONE)
    seen.push_back(data);
  Close(h, q);
  return seen;
}

TEST_F(SpaceTest, ADrainGivesTheSpaceBackAndLeavesTheRestIntact) {
  MQHCONN h;
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  const std::vector<std::string> kept = Fill(h, 4000);
  EXPECT_GT(Bytes(), empty_ + 4000 * 1024);
  // Half the drain under syncpoint, committed in batches, half outside.
  MQHOBJ q1;
  ASSERT_EQ(Open(h, "Q1", MQOO_INPUT_SHARED, q1).rc, MQRC_NONE);
  std::string data;
  int got = 0;
  for (;; ++got) {
    const MQLONG o = got % 2 ? MQGMO_SYNCPOINT : MQGMO_NO_SYNCPOINT;
    if (Get(h, q1, data, o).rc != MQRC_NONE) break;
    if (got % 50 == 49) {
      ASSERT_EQ(Commit(h).rc, MQRC_NONE);
    }
  }
  ASSERT_EQ(Commit(h).rc, MQRC_NONE);
  EXPECT_EQ(got, 4000);
  Close(h, q1);
  EXPECT_EQ(Browse(h, "Q2"), kept);
  Disconnect(h);
  // The last connection's close checkpoints the log into the database.
  EXPECT_EQ(Pragma("PRAGMA integrity_check"), "ok");
  EXPECT_LT(Bytes(), empty_ + 128 * 1024) << "empty " << empty_;

  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  EXPECT_EQ(Drain(h, "Q2"), kept);
  Disconnect(h);
  EXPECT_LE(Bytes(), empty_ + empty_ / 10) << "empty " << empty_;
}

// A database made before space was given back: a small one converts as it
// is opened, a larger one when compacted; both keep their messages.
TEST_F(SpaceTest, OlderDatabasesConvert) {
  MQHCONN h;
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  std::vector<std::string> kept = Fill(h, 40);
  Disconnect(h);
  RunSql("PRAGMA auto_vacuum=NONE; VACUUM");
  ASSERT_EQ(Pragma("PRAGMA auto_vacuum"), "0");
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  EXPECT_EQ(Pragma("PRAGMA auto_vacuum"), "2");
  EXPECT_EQ(Browse(h, "Q2"), kept);
  EXPECT_EQ(Drain(h, "Q1").size(), 40u);

  for (const std::string& m : Fill(h, 2000))
    kept.push_back(m);
  Disconnect(h);
  RunSql("PRAGMA auto_vacuum=NONE; VACUUM");
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  EXPECT_EQ(Pragma("PRAGMA auto_vacuum"), "0"); // too large to convert on open
  EXPECT_EQ(Drain(h, "Q1").size(), 2000u);
  Disconnect(h);
  const int64_t drained = Bytes();
  EXPECT_GT(drained, empty_ + 2000 * 1024); // nothing given back yet

  qmlite::Store s;
  ASSERT_EQ(qmlite::OpenQmgr("QM1", s), MQRC_NONE);
  int64_t before = 0, after = 0;
  ASSERT_EQ(qmlite::CompactStore(s, before, after), MQRC_NONE);
  qmlite::StoreClose(s);
  EXPECT_EQ(before, drained);
  EXPECT_EQ(after, Bytes());
  EXPECT_LT(after, empty_ + 128 * 1024);
  EXPECT_EQ(Pragma("PRAGMA auto_vacuum"), "2");
  EXPECT_EQ(Pragma("PRAGMA integrity_check"), "ok");
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  EXPECT_EQ(Browse(h, "Q2"), kept);
  Disconnect(h);
}

// A child drains under syncpoint, writing down each message before it
// commits, and is killed at a random moment, again and again, while the
// space is given back behind it.  Every message is either still on the
// queue or written down; the database stays sound.
TEST_F(SpaceTest, AKilledDrainLosesNothing) {
  MQHCONN h;
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  Fill(h, 3000);
  Disconnect(h);
  const std::string record = home_ + "/got.txt";
  std::mt19937 gen(20270102);
  for (int round = 0; round < 12; ++round) {
    const pid_t pid = fork();
    if (pid == 0) {
      MQHCONN c;
      MQHOBJ q;
      if (Connect(c).rc != MQRC_NONE || Open(c, "Q1", MQOO_INPUT_SHARED, q).rc != MQRC_NONE)
        _exit(1);
      std::ofstream out(record, std::ios::app);
      std::string data;
      for (int n = 1; Get(c, q, data, MQGMO_SYNCPOINT).rc == MQRC_NONE; ++n) {
        out << data.substr(0, data.find_first_not_of("0123456789")) << '\n' << std::flush;
        if (n % 20 == 0 && Commit(c).rc != MQRC_NONE) _exit(1);
      }
      Commit(c);
      _exit(0);
    }
    usleep(std::uniform_int_distribution<useconds_t>(2000, 40000)(gen));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  std::set<int> seen;
  {
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) seen.insert(std::stoi(line));
  }
  const size_t recorded = seen.size();
  for (const std::string& data : Drain(h, "Q1"))
    seen.insert(std::stoi(data.substr(0, data.find_first_not_of("0123456789"))));
  Disconnect(h);
  EXPECT_GT(recorded, 0u);
  EXPECT_EQ(seen.size(), 3000u);
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), 2999);
  EXPECT_EQ(Pragma("PRAGMA integrity_check"), "ok");
  EXPECT_LT(Bytes(), empty_ + 128 * 1024);
}

} // namespace
} // namespace qmtest
