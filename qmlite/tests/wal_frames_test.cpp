// The write-ahead log as the queue manager's file methods write it (each
// frame's header sent with its page): a plain SQLite, given only the files
// as a crash leaves them, recovers every committed unit from it, and a
// writer killed at random moments loses no committed message and keeps
// none it had not committed.  Work on persistent messages is on the disk
// (the log synced) before the call that did it returns, and before any
// other connection sees it; a call whose sync fails leaves nothing done.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qmlite/core/store_reserve.h"
#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

// Sizes around the frame header's, a page's and an overflow chain's.
// (Drain reads messages of up to 64 KiB.)
constexpr size_t kSizes[] = {0, 1, 23, 24, 25, 1000, 4072, 4096, 4097, 5000, 60000};
constexpr int kPerUnit = 5;

// A message that says which unit and place it has (10 bytes), then bytes
// that follow from them up to the size the two choose.
std::string Body(int unit, int k) {
  char head[16];
  std::snprintf(head, sizeof head, "u%06d.%d.", unit % 1000000, k % 10);
  std::string s(head);
  const size_t size = s.size() + kSizes[static_cast<size_t>(unit + k) % std::size(kSizes)];
  for (size_t i = 0; s.size() < size; ++i)
    s.push_back(static_cast<char>('a' + (static_cast<size_t>(unit) * 7 + i) % 26));
  return s;
}

Reply PutPersistent(MQHCONN h, MQHOBJ q, const std::string& data, MQLONG options) {
  MQMD md = MQMD_DEFAULT;
  md.Persistence = MQPER_PERSISTENT;
  return Put(h, q, data, options, &md);
}

class WalFramesTest : public QmTest {
protected:
  void SetUp() override {
    QmTest::SetUp();
    Mqsc("DEFINE QLOCAL(Q1) MAXDEPTH(100000) MAXMSGL(1000000)");
  }
};

TEST_F(WalFramesTest, APlainSqliteRecoversEveryCommitFromTheLogAlone) {
  MQHCONN h;
  MQHOBJ q;
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  ASSERT_EQ(Open(h, "Q1", MQOO_OUTPUT, q).rc, MQRC_NONE);
  std::vector<std::string> put;
  for (int unit = 0; unit < 40; ++unit) {
    const bool syncpoint = unit % 3 != 0;
    for (int k = 0; k < kPerUnit; ++k) {
      put.push_back(Body(unit, k));
      const MQLONG o = syncpoint ? MQPMO_SYNCPOINT : MQPMO_NO_SYNCPOINT;
      ASSERT_EQ(PutPersistent(h, q, put.back(), o).rc, MQRC_NONE);
    }
    if (syncpoint) {
      ASSERT_EQ(Commit(h).rc, MQRC_NONE);
    }
  }
  // The connection stays open, so nothing has folded the log into the
  // database: the copy holds the messages in the log's frames only.
  const std::string from = home_ + "/QM1/qm.db", to = home_ + "/copy.db";
  std::filesystem::copy_file(from, to);
  std::filesystem::copy_file(from + "-wal", to + "-wal");
  ASSERT_GT(std::filesystem::file_size(to + "-wal"), 60000u * 40);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(to.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  std::vector<std::string> got;
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT data FROM msgs ORDER BY id", -1, &st, nullptr),
            SQLITE_OK);
  while (sqlite3_step(st) == SQLITE_ROW)
    got.emplace_back(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                     static_cast<size_t>(sqlite3_column_bytes(st, 0)));
  sqlite3_finalize(st);
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_EQ(got.size(), put.size());
  EXPECT_TRUE(got == put) << "the messages read back differ from those put";
  Close(h, q);
  Disconnect(h);
}

// A child puts units of persistent messages, writing each unit down before
// its MQCMIT and again once the call returned; it is killed at a random
// moment, again and again.  The queue then holds every unit whose MQCMIT
// returned, each whole, and no part of one whose MQCMIT was never called.
TEST_F(WalFramesTest, AKilledWriterKeepsExactlyTheCommittedUnits) {
  const std::string record = home_ + "/committed.txt";
  std::mt19937 gen(20270102);
  for (int round = 0; round < 12; ++round) {
    int first[2];
    ASSERT_EQ(pipe(first), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(first[0]);
      MQHCONN c;
      MQHOBJ q;
      if (Connect(c).rc != MQRC_NONE || Open(c, "Q1", MQOO_OUTPUT, q).rc != MQRC_NONE) _exit(1);
      std::ofstream out(record, std::ios::app);
      for (int unit = round * 10000;; ++unit) {
        for (int k = 0; k < kPerUnit; ++k)
          if (PutPersistent(c, q, Body(unit, k), MQPMO_SYNCPOINT).rc != MQRC_NONE) _exit(1);
        out << "c " << unit << '\n' << std::flush;
        if (Commit(c).rc != MQRC_NONE) _exit(1);
        out << "d " << unit << '\n' << std::flush;
        if (unit == round * 10000 && write(first[1], "d", 1) != 1) _exit(1);
      }
    }
    close(first[1]);
    // The kill comes after the first unit however slow the machine, at a
    // random moment of the ones that follow.
    char byte = 0;
    ASSERT_EQ(read(first[0], &byte, 1), 1) << "the writer ended before its first commit";
    close(first[0]);
    usleep(std::uniform_int_distribution<useconds_t>(0, 40000)(gen));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
  }
  std::set<int> committing, committed;
  {
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);)
      (line[0] == 'd' ? committed : committing).insert(std::stoi(line.substr(2)));
  }
  MQHCONN h;
  ASSERT_EQ(Connect(h).rc, MQRC_NONE);
  std::map<int, std::vector<std::string>> units;
  for (const std::string& data : Drain(h, "Q1"))
    units[std::stoi(data.substr(1, 6))].push_back(data);
  Disconnect(h);
  EXPECT_GE(committed.size(), 12u);
  for (const int unit : committed)
    EXPECT_TRUE(units.count(unit)) << "committed unit " << unit << " lost";
  for (const auto& [unit, msgs] : units) {
    EXPECT_TRUE(committing.count(unit)) << "unit " << unit << " was never committed";
    std::vector<std::string> whole;
    for (int k = 0; k < kPerUnit; ++k)
      whole.push_back(Body(unit, k));
    EXPECT_TRUE(msgs == whole) << "unit " << unit << " not whole: " << msgs.size() << " messages";
  }
}

// The system's syncs of log files: the file methods of SQLite's default
// VFS, which the queue manager's own sit on, wrapped for the log files
// opened while the wrapper is in place.  A sync counts, and may fail (the
// disk refuses it) or hold until released (a slow disk).
std::atomic<int> g_log_syncs{0};
std::atomic<bool> g_syncs_fail{false};
std::atomic<bool> g_qm2_syncs_fail{false}; // only queue manager QM2's disk refuses
const sqlite3_io_methods* g_log_methods = nullptr;
sqlite3_io_methods g_counting_methods{}, g_qm2_methods{};
int (*g_open)(sqlite3_vfs*, const char*, sqlite3_file*, int, int*) = nullptr;

struct SyncGate {
  std::mutex m;
  std::condition_variable cv;
  bool armed = false, holding = false, released = false;
} g_gate;

int CountingSync(sqlite3_file* f, int flags) {
  ++g_log_syncs;
  {
    std::unique_lock lock(g_gate.m);
    if (g_gate.armed) {
      g_gate.armed = false;
      g_gate.holding = true;
      g_gate.cv.notify_all();
      g_gate.cv.wait(lock, [] { return g_gate.released; });
      g_gate.holding = false;
    }
  }
  if (g_syncs_fail) return SQLITE_IOERR_FSYNC;
  return g_log_methods->xSync(f, flags);
}
int Qm2Sync(sqlite3_file* f, int flags) {
  if (g_qm2_syncs_fail) return SQLITE_IOERR_FSYNC;
  return CountingSync(f, flags);
}
int CountingOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out) {
  const int rc = g_open(vfs, name, f, flags, out);
  if (rc == SQLITE_OK && (flags & SQLITE_OPEN_WAL) && f->pMethods) {
    g_log_methods = f->pMethods;
    g_counting_methods = *f->pMethods;
    g_counting_methods.xSync = CountingSync;
    g_qm2_methods = g_counting_methods;
    g_qm2_methods.xSync = Qm2Sync;
    f->pMethods = std::strstr(name, "/QM2/") ? &g_qm2_methods : &g_counting_methods;
  }
  return rc;
}

// Two connections: `h` does the work, `o` watches through its own
// connection (browsing, which never waits for the writer's lock).
class DurableTest : public WalFramesTest {
protected:
  void SetUp() override {
    WalFramesTest::SetUp();
    vfs_ = sqlite3_vfs_find(nullptr);
    ASSERT_NE(vfs_, nullptr);
    g_open = vfs_->xOpen;
    vfs_->xOpen = CountingOpen;
    ASSERT_EQ(Connect(h).rc, MQRC_NONE);
    ASSERT_EQ(Open(h, "Q1", MQOO_OUTPUT | MQOO_INPUT_SHARED, q).rc, MQRC_NONE);
    ASSERT_EQ(Connect(o).rc, MQRC_NONE);
    ASSERT_EQ(Open(o, "Q1", MQOO_BROWSE, ob).rc, MQRC_NONE);
    ASSERT_NE(g_log_methods, nullptr) << "the connections' log was not opened through the wrapper";
  }
  void TearDown() override {
    g_syncs_fail = g_qm2_syncs_fail = false;
    if (o != MQHC_UNUSABLE_HCONN) {
      Close(o, ob);
      Disconnect(o);
    }
    if (h != MQHC_UNUSABLE_HCONN) {
      Close(h, q);
      Disconnect(h);
    }
    if (vfs_) vfs_->xOpen = g_open;
    WalFramesTest::TearDown();
  }
  // The messages another connection sees on Q1, in queue order.
  std::vector<std::string> Seen() {
    std::vector<std::string> out;
    std::string data;
    for (MQLONG o_ = MQGMO_BROWSE_FIRST; Get(o, ob, data, o_).rc == MQRC_NONE;
         o_ = MQGMO_BROWSE_NEXT)
      out.push_back(data);
    return out;
  }
  MQLONG PutP(MQLONG persistence, MQLONG options, const std::string& data) {
    MQMD md = MQMD_DEFAULT;
    md.Persistence = persistence;
    return Put(h, q, data, options, &md).rc;
  }
  MQLONG GetH(MQLONG options, MQMD* md = nullptr) {
    std::string data;
    return Get(h, q, data, options, md).rc;
  }

  // The calls whose work must be on the disk before anyone sees it, each
  // with what prepares it; Q1 holds "kept" first.
  struct DurableCall {
    const char* what;
    std::function<void()> before;
    std::function<MQLONG()> call;
    std::vector<std::string> after; // what Q1 holds once the call succeeded
  };
  std::vector<DurableCall> DurableCalls() {
    auto put = [this](MQLONG options) { return PutP(MQPER_PERSISTENT, options, "new"); };
    return {
        {"persistent put outside syncpoint",
         [] {},
         [=] { return put(MQPMO_NO_SYNCPOINT); },
         {"kept", "new"}},
        {"MQCMIT of persistent puts",
         [=] { ASSERT_EQ(put(MQPMO_SYNCPOINT), MQRC_NONE); },
         [this] { return Commit(h).rc; },
         {"kept", "new"}},
        {"persistent get outside syncpoint",
         [] {},
         [this] { return GetH(MQGMO_NO_SYNCPOINT); },
         {}},
        {"MQCMIT of a persistent get",
         [this] { ASSERT_EQ(GetH(MQGMO_SYNCPOINT), MQRC_NONE); },
         [this] { return Commit(h).rc; },
         {}},
    };
  }
  // Empties Q1 and puts "kept" there, persistent, synced.
  void Reset() {
    Drain(h, "Q1");
    ASSERT_EQ(PutP(MQPER_PERSISTENT, MQPMO_NO_SYNCPOINT, "kept"), MQRC_NONE);
  }

  sqlite3_vfs* vfs_ = nullptr;
  MQHCONN h = MQHC_UNUSABLE_HCONN, o = MQHC_UNUSABLE_HCONN;
  MQHOBJ q = MQHO_UNUSABLE_HOBJ, ob = MQHO_UNUSABLE_HOBJ;
};

TEST_F(DurableTest, PersistentWorkIsOnTheDiskWhenTheCallReturns) {
  std::string data;
  auto put = [&](MQLONG persistence, MQLONG options) {
    ASSERT_EQ(PutP(persistence, options, "message"), MQRC_NONE);
  };
  auto get = [&](MQLONG options) { ASSERT_EQ(GetH(options), MQRC_NONE); };
  auto commit = [&] { ASSERT_EQ(Commit(h).rc, MQRC_NONE); };
  struct Case {
    const char* what;
    std::function<void()> before, call;
    bool synced;
  } cases[] = {
      {"persistent put outside syncpoint", [] {},
       [&] { put(MQPER_PERSISTENT, MQPMO_NO_SYNCPOINT); }, true},
      {"MQCMIT of persistent puts", [&] { put(MQPER_PERSISTENT, MQPMO_SYNCPOINT); }, commit, true},
      {"persistent get outside syncpoint", [&] { put(MQPER_PERSISTENT, MQPMO_NO_SYNCPOINT); },
       [&] { get(MQGMO_NO_SYNCPOINT); }, true},
      {"MQCMIT of a persistent get",
       [&] {
         put(MQPER_PERSISTENT, MQPMO_NO_SYNCPOINT);
         get(MQGMO_SYNCPOINT);
       },
       commit, true},
      {"persistent put under syncpoint", [] {}, [&] { put(MQPER_PERSISTENT, MQPMO_SYNCPOINT); },
       false},
      {"non-persistent put outside syncpoint", [] {},
       [&] { put(MQPER_NOT_PERSISTENT, MQPMO_NO_SYNCPOINT); }, false},
      {"MQCMIT of non-persistent puts", [&] { put(MQPER_NOT_PERSISTENT, MQPMO_SYNCPOINT); }, commit,
       false},
      {"non-persistent get outside syncpoint",
       [&] { put(MQPER_NOT_PERSISTENT, MQPMO_NO_SYNCPOINT); }, [&] { get(MQGMO_NO_SYNCPOINT); },
       false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Backout(h).rc, MQRC_NONE);
    Drain(h, "Q1");
    c.before();
    const int syncs = g_log_syncs;
    c.call();
    EXPECT_EQ(g_log_syncs - syncs, c.synced ? 1 : 0) << c.what;
  }
}

// Commits of non-persistent work skip their sync, but the checkpoint that
// copies the log into the database (here the last connection's, at its
// close) syncs it first: otherwise a power cut in the middle of the copy
// would leave pages of the database that no log on the disk can repair.
TEST_F(DurableTest, ACheckpointAfterNonPersistentWorkSyncsTheLog) {
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(PutP(MQPER_NOT_PERSISTENT, MQPMO_SYNCPOINT, "volatile"), MQRC_NONE);
  ASSERT_EQ(Commit(h).rc, MQRC_NONE);
  const int syncs = g_log_syncs;
  Close(o, ob);
  Disconnect(o);
  EXPECT_EQ(g_log_syncs, syncs) << "a connection that is not the last closed synced the log";
  Close(h, q);
  Disconnect(h);
  EXPECT_GT(g_log_syncs, syncs) << "the checkpoint at the last close did not sync the log";
}

// While the sync of a durable commit has not returned, another connection
// sees the queue as it was before the call: what it saw could otherwise be
// gone after a power cut, or be acted on (got and committed elsewhere).
TEST_F(DurableTest, NoOtherConnectionSeesADurableCommitBeforeItsSyncReturns) {
  for (const DurableCall& c : DurableCalls()) {
    Reset();
    c.before();
    const std::vector<std::string> was = Seen();
    {
      std::lock_guard lock(g_gate.m);
      g_gate.armed = true;
      g_gate.released = false;
    }
    MQLONG rc = -1;
    std::thread worker([&] { rc = c.call(); });
    {
      std::unique_lock lock(g_gate.m);
      const bool held = g_gate.cv.wait_for(lock, std::chrono::seconds(60),
                                           [] { return g_gate.holding || !g_gate.armed; });
      EXPECT_TRUE(held && g_gate.holding) << c.what << ": no sync was made";
    }
    const std::vector<std::string> during = Seen();
    {
      std::lock_guard lock(g_gate.m);
      g_gate.armed = false;
      g_gate.released = true;
      g_gate.cv.notify_all();
    }
    worker.join();
    EXPECT_EQ(rc, MQRC_NONE) << c.what;
    EXPECT_EQ(during, was) << c.what << ": seen before its sync returned";
    EXPECT_EQ(Seen(), c.after) << c.what;
  }
}

// The copy a crash would leave: the database and its log as they are now,
// opened by a plain SQLite (which recovers from the log alone).  The
// available messages' data, in queue order.
std::vector<std::string> AfterACrash(const std::string& home) {
  const std::string from = home + "/QM1/qm.db", to = home + "/crash.db";
  std::filesystem::remove(to);
  std::filesystem::remove(to + "-wal");
  std::filesystem::copy_file(from, to);
  std::filesystem::copy_file(from + "-wal", to + "-wal");
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_open_v2(to.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT data FROM msgs WHERE state = 0 ORDER BY prio_key, id",
                               -1, &st, nullptr),
            SQLITE_OK);
  while (sqlite3_step(st) == SQLITE_ROW)
    out.emplace_back(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                     static_cast<size_t>(sqlite3_column_bytes(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  std::filesystem::remove(to);
  std::filesystem::remove(to + "-wal");
  return out;
}

// A durable call whose sync fails fails, with nothing of it done: not for
// the other connection, not for the caller, not after a crash.  An MQCMIT
// reports its unit backed out, and is: its puts are gone, its gets back on
// the queue with their backout count raised, and resending doubles nothing.
TEST_F(DurableTest, AFailedSyncFailsTheCallAndLeavesNothingDone) {
  const std::vector<std::string> kept{"kept"};
  struct Expect {
    MQLONG rc;
    MQLONG backout; // BackoutCount of "kept" after the failure
  };
  const Expect expect[] = {{MQRC_UNEXPECTED_ERROR, 0},
                           {MQRC_BACKED_OUT, 0},
                           {MQRC_UNEXPECTED_ERROR, 0},
                           {MQRC_BACKED_OUT, 1}};
  const std::vector<DurableCall> calls = DurableCalls();
  ASSERT_EQ(std::size(expect), calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    const DurableCall& c = calls[i];
    Reset();
    c.before();
    g_syncs_fail = true;
    const MQLONG rc = c.call();
    g_syncs_fail = false;
    EXPECT_EQ(rc, expect[i].rc) << c.what;
    EXPECT_EQ(Seen(), kept) << c.what;
    MQMD md = MQMD_DEFAULT;
    std::string data;
    ASSERT_EQ(Get(o, ob, data, MQGMO_BROWSE_FIRST, &md).rc, MQRC_NONE) << c.what;
    EXPECT_EQ(md.BackoutCount, expect[i].backout) << c.what;
    EXPECT_EQ(AfterACrash(home_), kept) << c.what << ": after a crash";
    // The unit is over: a commit now commits nothing of it.
    EXPECT_EQ(Commit(h).rc, MQRC_NONE) << c.what;
    EXPECT_EQ(Seen(), kept) << c.what;
    // The same call, done again, does its work once.
    c.before();
    EXPECT_EQ(c.call(), MQRC_NONE) << c.what;
    EXPECT_EQ(Seen(), c.after) << c.what << ": done again";
    EXPECT_EQ(AfterACrash(home_), c.after) << c.what << ": done again, after a crash";
  }
}

// A unit over two queue managers whose commit stands in one and fails in
// the other, where it is backed out: MQCMIT says the outcome is mixed, and
// each queue holds what its own store settled.
TEST_F(DurableTest, AUnitCommittedInOneStoreAndBackedOutInAnotherIsAMixedOutcome) {
  AddQmgr("QM2");
  Mqsc("DEFINE QLOCAL(Q2)", "QM2");
  MQHOBJ q2;
  ASSERT_EQ(Open(h, "Q2", MQOO_OUTPUT, q2, "QM2").rc, MQRC_NONE);
  MQMD md = MQMD_DEFAULT;
  md.Persistence = MQPER_PERSISTENT;
  ASSERT_EQ(PutP(MQPER_PERSISTENT, MQPMO_SYNCPOINT, "here"), MQRC_NONE);
  ASSERT_EQ(Put(h, q2, "there", MQPMO_SYNCPOINT, &md).rc, MQRC_NONE);
  g_qm2_syncs_fail = true;
  EXPECT_EQ(Commit(h).rc, MQRC_OUTCOME_MIXED);
  g_qm2_syncs_fail = false;
  Close(h, q2);
  EXPECT_EQ(Seen(), std::vector<std::string>{"here"});
  MQHCONN h2;
  ASSERT_EQ(Connect(h2, "QM2").rc, MQRC_NONE);
  EXPECT_EQ(Drain(h2, "Q2"), std::vector<std::string>{});
  Disconnect(h2);
  // Nothing of the unit is left to settle.
  EXPECT_EQ(Commit(h).rc, MQRC_NONE);
  ASSERT_EQ(Connect(h2, "QM2").rc, MQRC_NONE);
  EXPECT_EQ(Drain(h2, "Q2"), std::vector<std::string>{});
  Disconnect(h2);
}

} // namespace
} // namespace qmtest
