// A write of the write-ahead log that fails part way (the disk full after
// half a frame went out), at each write in turn: the call that met it
// fails, the log goes on working after it, and a plain SQLite then finds
// every unit that was committed, whole, none that was backed out, and the
// database sound. The fault sits below the queue manager's own file
// methods, so it hits the frame its header was held back for.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

constexpr int kPerUnit = 3;

// The default VFS's log files, with their Nth write after arming torn:
// its first half written, then SQLITE_FULL.
int g_fail_at = 0; // 0: off
int g_writes = 0;
int g_failed = 0;
int g_frames_torn = 0; // of them writes of a header with its page
const sqlite3_io_methods* g_real_methods = nullptr;
sqlite3_io_methods g_fault_methods{};
int (*g_real_open)(sqlite3_vfs*, const char*, sqlite3_file*, int, int*) = nullptr;

int FaultWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
  if (g_fail_at > 0 && ++g_writes == g_fail_at) {
    g_fail_at = 0;
    ++g_failed;
    const int page = n - 24;
    g_frames_torn += page >= 512 && (page & (page - 1)) == 0;
    if (n > 1) g_real_methods->xWrite(f, p, n / 2, at);
    return SQLITE_FULL;
  }
  return g_real_methods->xWrite(f, p, n, at);
}
int FaultOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out) {
  const int rc = g_real_open(vfs, name, f, flags, out);
  if (rc == SQLITE_OK && (flags & SQLITE_OPEN_WAL) && f->pMethods) {
    g_real_methods = f->pMethods;
    g_fault_methods = *f->pMethods;
    g_fault_methods.xWrite = FaultWrite;
    f->pMethods = &g_fault_methods;
  }
  return rc;
}

std::string Body(int unit, int k) {
  // Sizes about a frame header's, a page's and an overflow chain's.
  static const size_t kSizes[] = {0, 23, 24, 25, 4072, 4097, 9000};
  std::string s = "u" + std::to_string(1000000 + unit).substr(1) + "." + std::to_string(k) + ".";
  s.append(kSizes[static_cast<size_t>(unit * kPerUnit + k) % std::size(kSizes)], 'a' + unit % 26);
  return s;
}

class WalFaultTest : public QmTest {
protected:
  void SetUp() override {
    QmTest::SetUp();
    Mqsc("DEFINE QLOCAL(Q1) MAXDEPTH(100000) MAXMSGL(1000000)");
    vfs_ = sqlite3_vfs_find("unix");
    ASSERT_NE(vfs_, nullptr);
    g_real_open = vfs_->xOpen;
    vfs_->xOpen = FaultOpen;
  }
  void TearDown() override {
    if (vfs_) vfs_->xOpen = g_real_open;
    QmTest::TearDown();
  }
  sqlite3_vfs* vfs_ = nullptr;
};

Reply PutPersistent(MQHCONN h, MQHOBJ q, const std::string& data, MQLONG options) {
  MQMD md = MQMD_DEFAULT;
  md.Persistence = MQPER_PERSISTENT;
  return Put(h, q, data, options, &md);
}

TEST_F(WalFaultTest, ATornLogWriteLosesNoCommitAndKeepsNoBackedOutUnit) {
  MQHCONN h;
  MQHOBJ q;
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  ASSERT_EQ(Open(h, "Q1", MQOO_OUTPUT, q).rc, MQRC_NONE);
  std::set<int> committed, backed_out, uncertain; // uncertain: the commit itself failed
  int unit = 0;
  for (int n = 1; n <= 40; ++n) {
    g_writes = 0;
    g_fail_at = n;
    const int failed_before = g_failed;
    // Units until the fault has come, then one more that must work.
    for (int tries = 0; tries < 20 && g_failed == failed_before; ++tries, ++unit) {
      const bool syncpoint = unit % 4 != 3;
      bool ok = true;
      for (int k = 0; k < kPerUnit && ok; ++k)
        ok = PutPersistent(h, q, Body(unit, k), syncpoint ? MQPMO_SYNCPOINT : MQPMO_NO_SYNCPOINT)
                 .rc == MQRC_NONE;
      if (!syncpoint) {
        // Each put is its own unit here: one message per unit.
        (ok ? committed : uncertain).insert(unit);
        continue;
      }
      if (!ok) {
        EXPECT_EQ(Backout(h).rc, MQRC_NONE) << "unit " << unit;
        backed_out.insert(unit);
      } else if (Commit(h).rc == MQRC_NONE) {
        committed.insert(unit);
      } else {
        uncertain.insert(unit);
      }
    }
    ASSERT_GT(g_failed, failed_before) << "write " << n << " never came";
    g_fail_at = 0;
    for (int k = 0; k < kPerUnit; ++k)
      ASSERT_EQ(PutPersistent(h, q, Body(unit, k), MQPMO_SYNCPOINT).rc, MQRC_NONE)
          << "after the fault at write " << n;
    ASSERT_EQ(Commit(h).rc, MQRC_NONE) << "after the fault at write " << n;
    committed.insert(unit++);
  }
  // What a crash now would leave: the files as they are, read by a plain
  // SQLite, then by the queue manager.
  const std::string from = home_ + "/QM1/qm.db", to = home_ + "/copy.db";
  std::filesystem::copy_file(from, to);
  if (std::filesystem::exists(from + "-wal"))
    std::filesystem::copy_file(from + "-wal", to + "-wal");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(to.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
  sqlite3_finalize(st);
  sqlite3_close(db);
  Close(h, q);
  Disconnect(h);

  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  std::map<int, std::vector<std::string>> units;
  std::vector<std::string> order;
  for (const std::string& data : Drain(h, "Q1")) {
    units[std::stoi(data.substr(1, 6))].push_back(data);
    order.push_back(data);
  }
  Disconnect(h);
  EXPECT_TRUE(std::is_sorted(
      order.begin(), order.end(),
      [](const std::string& a, const std::string& b) { return a.substr(0, 9) < b.substr(0, 9); }))
      << "the messages come back out of their order";
  for (int u : committed)
    EXPECT_TRUE(units.count(u)) << "committed unit " << u << " lost";
  for (int u : backed_out)
    EXPECT_FALSE(units.count(u)) << "backed-out unit " << u << " is on the queue";
  for (const auto& [u, msgs] : units) {
    const bool single = u % 4 == 3;
    std::vector<std::string> whole;
    for (int k = 0; k < kPerUnit; ++k)
      whole.push_back(Body(u, k));
    if (single) {
      // Outside syncpoint each put stands alone: a prefix of the unit's.
      ASSERT_LE(msgs.size(), whole.size());
      EXPECT_TRUE(std::equal(msgs.begin(), msgs.end(), whole.begin())) << "unit " << u;
      if (committed.count(u)) {
        EXPECT_EQ(msgs, whole) << "unit " << u;
      }
    } else {
      EXPECT_TRUE(committed.count(u) || uncertain.count(u)) << "unit " << u << " never committed";
      EXPECT_EQ(msgs, whole) << "unit " << u << " not whole";
    }
  }
  EXPECT_GT(g_frames_torn, 0) << "no fault hit a frame written with its header";
  std::printf("wal faults: %d torn writes (%d frames), %zu units committed, %zu backed out, %zu "
              "uncertain\n",
              g_failed, g_frames_torn, committed.size(), backed_out.size(), uncertain.size());
}

} // namespace
} // namespace qmtest
