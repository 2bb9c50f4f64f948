// Log mode reads the formatted log from a dmpmqlog child through a pipe. A
// stop request while the child is silent ends the run at once: the child is
// ended and reaped, and the run ends with the shell's status for the signal.
// A record the stop cut off is reported as interrupted, not as damaged.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include "e2e_util.h"

namespace {

namespace fs = std::filesystem;

// An installation whose dmpmqlog writes a line and the first lines of
// the log in `log` (none when empty), notes its process id and then says
// nothing for a long time.
std::string SilentInstallation(const e2e::qm_env& qm, const std::string& log = "",
                               int log_lines = 0) {
  std::string dir = qm.File("install");
  fs::create_directories(dir + "/bin");
  std::string tool = dir + "/bin/dmpmqlog";
  std::string head = log.empty() ? "" : "head -n " + std::to_string(log_lines) + " '" + log + "'\n";
  e2e::WriteFile(tool, "#!/bin/sh\n"
                       "echo \"AMQ0000I: dumping\"\n" +
                           head + "echo $$ > " + qm.File("dmpmqlog.pid") +
                           "\n"
                           "exec sleep 30\n");
  fs::permissions(tool, fs::perms::owner_all);
  return dir;
}

// Runs log mode for Q1 into Q2 against the installation until its dmpmqlog
// has gone silent, then sends sig; *tool is the dmpmqlog's process id (0
// when it never started), *secs the time from the signal to the end. The
// result's standard error has the build date cut out.
e2e::run_result StopWhenSilent(e2e::qm_env& qm, const std::string& install, int sig, pid_t* tool,
                               double* secs) {
  rel::child c = rel::Start({e2e::TroveBin(), "-m", "QM1", "-iQ1", "-oQ2", "-j", qm.File("logdir")},
                            qm.Options("", {"MQ_INSTALLATION_PATH=" + install}), qm.File("run"));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(qm.File("dmpmqlog.pid")) && std::chrono::steady_clock::now() < deadline)
    rel::Sleep(5);
  EXPECT_TRUE(fs::exists(qm.File("dmpmqlog.pid")));
  rel::Sleep(100); // the child is silent and the run waits on its pipe
  *tool =
      fs::exists(qm.File("dmpmqlog.pid")) ? std::stoi(e2e::ReadFile(qm.File("dmpmqlog.pid"))) : 0;
  auto sent = std::chrono::steady_clock::now();
  kill(c.pid, sig);
  e2e::run_result r = rel::Finish(&c, 60);
  *secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  std::size_t date = r.err.find("Build date:");
  if (date != std::string::npos) r.err.erase(date + 11, r.err.find('\n', date) - date - 11);
  return r;
}

bool Alive(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// A stop while dmpmqlog is silent ends the run and the child, between
// records or half way through the dump of a message of the chosen queue:
// that record is not rebuilt, the run says it was interrupted there (not
// that the dump ended early), and nothing is put.
TEST(LogModeStop, ASignalWhileDmpmqlogIsSilentEndsTheRunAndTheChild) {
  if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
  const std::string log = std::string(TROVE_SOURCE_DIR) + "/tests/fixtures/logmode/one_record.txt";
  const struct {
    const char* name;
    int log_lines;    // of the log, after the utility's own line
    const char* said; // between that line and the interrupt's
  } kCases[] = {
      {"before any record", 0, ""},
      // Up to the dump line at offset 0x00D0, 14 of the record's 35: line
      // 41 of the utility's output.
      {"inside a record", 40,
       "DMPMQLOG Records : Line:41 Records:3 Messages (1, 1, 0)\n"
       "\n"
       "Interrupted while reading line 41 of the dmpmqlog output\n"},
  };
  for (const auto& c : kCases) {
    for (int sig : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(std::string(c.name) + (sig == SIGINT ? " SIGINT" : " SIGTERM"));
      e2e::qm_env qm;
      ASSERT_EQ(qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\n").status, 0);
      std::string install = SilentInstallation(qm, c.log_lines ? log : "", c.log_lines);
      pid_t tool = 0;
      double secs = 0;
      e2e::run_result r = StopWhenSilent(qm, install, sig, &tool, &secs);
      EXPECT_LT(secs, 10.0) << e2e::Describe(r);
      EXPECT_EQ(r.status, 128 + sig) << e2e::Describe(r);
      EXPECT_EQ(r.err, "TROVE for IBM MQ\n"
                       "  Version V9.1.1 Build date:\n\n"
                       "Searching for messages logged on queue 'Q1'.\n"
                       "Issuing command " +
                           install + "/bin/dmpmqlog -m QM1 -f " + qm.File("logdir") +
                           " -b \n"
                           "DMPMQLOG Records : Line:0 Records:0 Messages (0, 0, 0)\n"
                           "AMQ0000I: dumping\n" +
                           c.said + "Interrupted by " + (sig == SIGINT ? "SIGINT" : "SIGTERM") +
                           ": 0 messages read and 0 written were committed.\n"
                           "Read    - Files:   0  Messages:      0  Bytes:           0\n"
                           "Written - Files:   0  Messages:      0  Bytes:           0\n")
          << e2e::Describe(r);
      EXPECT_EQ(qm.Depth("QM1", "Q2"), 0);
      EXPECT_FALSE(tool != 0 && Alive(tool)) << "dmpmqlog is still running";
      if (tool != 0 && Alive(tool)) kill(tool, SIGKILL);
    }
  }
}

} // namespace
