// Units of work under process death.  On two queue managers, applications
// put and get in units of work on the same queues while a trove move takes
// QM1's SRC to QM2's DST and a monitor connects and browses; random ones of
// them, trove included, are killed with SIGKILL and started again, round
// after round.  After each round (everything killed, then one connection to
// each queue manager) every message is accounted for:
//
//   - a getter puts a receipt (the payload) in the unit of each get, so a
//     committed get leaves one receipt and a backed-out one none: a payload
//     lives on SRC, DST or one of the RECEIPTS queues;
//   - every message of a committed unit is found; a unit whose commit
//     failed, or whose putter was killed before the commit returned, is found
//     whole or not at all;
//   - copies beyond the first come only from trove runs killed between the
//     commit of their output and that of their input: at most one batch
//     (-t 100) per killed trove run;
//   - each queue's CURDEPTH equals what a browse finds, and no row is left
//     pending and no connection registered once the applications are gone.
//
// TROVE_STRESS_ROUNDS (default 6) and TROVE_STRESS_SECONDS (default 5 per
// round) scale it; TROVE_STRESS_SEED repeats a run.  It prints one
// "stress:" line with what it did (scripts/reliability).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

constexpr int kBatch = 10;       // messages per unit of an application
constexpr int kTroveBatch = 100; // trove's -t
constexpr long kUnitsPerRun = 100;

std::string WorkerBin() { return UNITS_WORKER_BIN; }

enum class role { putter, getter, browser, mover };

struct app {
  role kind;
  std::string qmgr, queue;
  rel::child proc;
  int starts = 0;
};

// A unit of a putter as its log tells it.
struct put_unit {
  long first = 0, last = 0;
  char outcome = 'u'; // 'c' committed, 'b' commit failed, 'u' not known
};

std::string Payload(long n) {
  char text[16];
  std::snprintf(text, sizeof text, "u%09ld", n);
  return text;
}

// One integer from a query of the queue manager's database.
long long DbCount(const std::string& db_path, const char* sql) {
  sqlite3* db = nullptr;
  long long n = -1;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return n;
}

class UnitsStress : public testing::Test {
protected:
  e2e::qm_env qm;
  std::vector<app> apps;
  std::mt19937 random;
  unsigned seed = 0;
  long next_first = 1;
  std::vector<std::string> put_logs, errors;
  int kills = 0, trove_kills = 0, trove_runs = 0;

  void SetUp() override {
    if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
    const char* queues = "DEFINE QLOCAL(SRC) MAXDEPTH(999999999)\n"
                         "DEFINE QLOCAL(DST) MAXDEPTH(999999999)\n"
                         "DEFINE QLOCAL(RECEIPTS) MAXDEPTH(999999999)\n";
    for (const char* qmgr : {"QM1", "QM2"}) {
      e2e::run_result r = qm.MakeQmgr(qmgr, queues);
      ASSERT_EQ(r.status, 0) << e2e::Describe(r);
    }
    seed = static_cast<unsigned>(e2e::EnvNumber("TROVE_STRESS_SEED", 0));
    if (seed == 0) seed = std::random_device{}();
    random.seed(seed);
    for (int i = 0; i < 3; ++i)
      apps.push_back({role::putter, "QM1", "SRC", {}, 0});
    apps.push_back({role::putter, "QM2", "DST", {}, 0});
    apps.push_back({role::getter, "QM2", "DST", {}, 0});
    apps.push_back({role::getter, "QM2", "DST", {}, 0});
    apps.push_back({role::getter, "QM1", "SRC", {}, 0});
    apps.push_back({role::browser, "QM2", "DST", {}, 0});
    apps.push_back({role::browser, "QM1", "SRC", {}, 0});
    apps.push_back({role::mover, "QM1", "SRC", {}, 0});
  }

  void TearDown() override {
    for (app& a : apps)
      Stop(a);
  }

  void Launch(app& a, size_t index) {
    const std::string stem =
        qm.File("app" + std::to_string(index) + "." + std::to_string(a.starts++));
    std::vector<std::string> argv;
    switch (a.kind) {
    case role::putter: {
      const std::string log = stem + ".log";
      put_logs.push_back(log);
      argv = {WorkerBin(),
              "put",
              a.qmgr,
              a.queue,
              std::to_string(next_first),
              std::to_string(kUnitsPerRun),
              std::to_string(kBatch),
              log};
      next_first += kUnitsPerRun * kBatch;
      break;
    }
    case role::getter:
      argv = {WorkerBin(), "get", a.qmgr, a.queue, std::to_string(kBatch), stem + ".log"};
      break;
    case role::browser:
      argv = {WorkerBin(), "browse", a.qmgr, a.queue, stem + ".log"};
      break;
    case role::mover:
      argv = {e2e::TroveBin(),
              "-m",
              "QM1",
              "-ISRC",
              "-m",
              "QM2",
              "-oDST",
              "-t",
              std::to_string(kTroveBatch),
              "-w",
              "2",
              "-q"};
      ++trove_runs;
      break;
    }
    a.proc = rel::Start(argv, qm.Options(), stem);
    ASSERT_GT(a.proc.pid, 0);
  }

  // Kills a running application; reports an application that ended by
  // itself other than cleanly.
  void Stop(app& a) {
    if (a.proc.pid <= 0) return;
    kill(a.proc.pid, SIGKILL);
    Reap(a);
  }

  void Reap(app& a) {
    e2e::run_result r = rel::Finish(&a.proc);
    if (r.status == 128 + SIGKILL) {
      ++kills;
      trove_kills += a.kind == role::mover;
    } else if (r.status != 0) {
      errors.push_back("an application ended with status " + std::to_string(r.status) + ": " +
                       r.out + r.err);
    }
  }

  bool Exited(app& a) {
    int ws = 0;
    if (a.proc.pid <= 0) return true;
    if (waitpid(a.proc.pid, &ws, WNOHANG) != a.proc.pid) return false;
    const int status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    if (status != 0)
      errors.push_back("an application ended with status " + std::to_string(status) + ": " +
                       e2e::ReadFile(a.proc.err_path));
    a.proc.pid = -1;
    return true;
  }

  // One round: everything started, random kills and restarts, then every
  // application killed.
  void Round(int seconds) {
    for (size_t i = 0; i < apps.size(); ++i)
      Launch(apps[i], i);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::uniform_int_distribution<int> pause_ms(5, 120);
    std::uniform_int_distribution<size_t> which(0, apps.size() - 1);
    while (std::chrono::steady_clock::now() < end) {
      rel::Sleep(pause_ms(random));
      app& victim = apps[which(random)];
      Stop(victim);
      for (size_t i = 0; i < apps.size(); ++i)
        if (Exited(apps[i])) Launch(apps[i], i);
    }
    for (app& a : apps)
      Stop(a);
  }

  std::map<std::string, int> Found(std::map<std::string, int>* per_queue_depth_errors) {
    std::map<std::string, int> count;
    for (const char* qmgr : {"QM1", "QM2"})
      for (const char* queue : {"SRC", "DST", "RECEIPTS"}) {
        const std::vector<std::string> payloads = rel::QueuePayloads(qm, qmgr, queue);
        const int depth = qm.Depth(qmgr, queue);
        if (depth != static_cast<int>(payloads.size()))
          (*per_queue_depth_errors)[std::string(qmgr) + "." + queue] =
              depth - static_cast<int>(payloads.size());
        for (const std::string& p : payloads)
          ++count[p];
      }
    return count;
  }

  std::vector<put_unit> PutUnits() const {
    std::vector<put_unit> units;
    for (const std::string& log : put_logs)
      for (const std::string& line : rel::Lines(e2e::ReadFile(log))) {
        if (line[0] == 'u') {
          put_unit u;
          std::sscanf(line.c_str(), "u %ld %ld", &u.first, &u.last);
          units.push_back(u);
        } else if ((line[0] == 'c' || line[0] == 'b') && !units.empty()) {
          units.back().outcome = line[0];
        }
      }
    return units;
  }

  // Checks the whole state after a round; returns the text of what is wrong.
  std::string Check(int round) {
    std::ostringstream wrong;
    std::map<std::string, int> depth_errors;
    std::map<std::string, int> count = Found(&depth_errors);
    for (const auto& [queue, diff] : depth_errors)
      wrong << queue << ": CURDEPTH differs from the browse by " << diff << "\n";
    for (const char* qmgr : {"QM1", "QM2"}) {
      const std::string db = qm.File(std::string(qmgr) + "/qm.db");
      const long long pending = DbCount(db, "SELECT count(*) FROM msgs WHERE state <> 0");
      const long long conns = DbCount(db, "SELECT count(*) FROM conns");
      if (pending != 0) wrong << qmgr << ": " << pending << " rows still pending\n";
      if (conns != 0) wrong << qmgr << ": " << conns << " connections still registered\n";
    }
    long missing = 0, partial = 0, failed_present = 0, known = 0;
    std::map<std::string, bool> logged;
    for (const put_unit& u : PutUnits()) {
      long present = 0;
      for (long n = u.first; n <= u.last; ++n) {
        logged[Payload(n)] = true;
        present += count.count(Payload(n)) != 0;
      }
      const long size = u.last - u.first + 1;
      if (u.outcome == 'c') {
        ++known;
        missing += size - present;
      } else if (present != 0 && present != size) {
        ++partial;
        wrong << "unit " << u.first << "-" << u.last << " (" << u.outcome
              << ") is partly there: " << present << " of " << size << "\n";
      } else if (u.outcome == 'b' && present != 0) {
        ++failed_present;
      }
    }
    long extra = 0, foreign = 0;
    for (const auto& [p, n] : count) {
      extra += n - 1;
      foreign += logged.count(p) ? 0 : n;
    }
    if (missing) wrong << missing << " messages of committed units missing\n";
    if (failed_present) wrong << failed_present << " units whose commit failed are there\n";
    if (foreign) wrong << foreign << " messages no application put\n";
    if (extra > static_cast<long>(kTroveBatch) * trove_kills)
      wrong << extra << " second copies, more than one batch per killed trove run (" << trove_kills
            << ")\n";
    std::printf("stress: round=%d kills=%d trove_kills=%d committed_units=%ld messages=%zu "
                "second_copies=%ld missing=%ld partial_units=%ld\n",
                round, kills, trove_kills, known, count.size(), extra, missing, partial);
    std::fflush(stdout);
    return wrong.str();
  }
};

TEST_F(UnitsStress, KilledApplicationsAndMovesLoseDoubleAndLeakNothing) {
  const int rounds = e2e::EnvNumber("TROVE_STRESS_ROUNDS", 6);
  const int seconds = e2e::EnvNumber("TROVE_STRESS_SECONDS", 5);
  for (int round = 1; round <= rounds; ++round) {
    Round(seconds);
    const std::string wrong = Check(round);
    ASSERT_EQ(wrong, "") << "round " << round << ", seed " << seed;
  }
  EXPECT_EQ(errors, std::vector<std::string>{}) << "seed " << seed;
  EXPECT_GT(kills, rounds * seconds) << "the applications were killed while they worked";
}

} // namespace
