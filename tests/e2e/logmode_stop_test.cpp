// Log mode reads the formatted log from a dmpmqlog child through a pipe. A
// stop request while the child is silent ends the run at once: the child is
// ended and reaped, and the run ends with the shell's status for the signal.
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

// An installation whose dmpmqlog writes a line, notes its process id and
// then says nothing for a long time.
std::string SilentInstallation(const e2e::qm_env& qm) {
  std::string dir = qm.File("install");
  fs::create_directories(dir + "/bin");
  std::string tool = dir + "/bin/dmpmqlog";
  e2e::WriteFile(tool, "#!/bin/sh\n"
                       "echo \"AMQ0000I: dumping\"\n"
                       "echo $$ > " + qm.File("dmpmqlog.pid") + "\n"
                       "exec sleep 30\n");
  fs::permissions(tool, fs::perms::owner_all);
  return dir;
}

bool Alive(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

TEST(LogModeStop, ASignalWhileDmpmqlogIsSilentEndsTheRunAndTheChild) {
  if (!e2e::QmliteBuilt()) GTEST_SKIP() << "qmlite is not built";
  for (int sig : {SIGTERM, SIGINT}) {
    e2e::qm_env qm;
    ASSERT_EQ(qm.MakeQmgr("QM1", "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\n").status, 0);
    std::string install = SilentInstallation(qm);
    rel::child c =
        rel::Start({e2e::TroveBin(), "-m", "QM1", "-iQ1", "-oQ2", "-j", qm.File("logdir")},
                   qm.Options("", {"MQ_INSTALLATION_PATH=" + install}), qm.File("run"));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(qm.File("dmpmqlog.pid")) && std::chrono::steady_clock::now() < deadline)
      rel::Sleep(5);
    ASSERT_TRUE(fs::exists(qm.File("dmpmqlog.pid")));
    rel::Sleep(100); // the child is silent and the run waits on its pipe
    pid_t tool = std::stoi(e2e::ReadFile(qm.File("dmpmqlog.pid")));
    auto sent = std::chrono::steady_clock::now();
    kill(c.pid, sig);
    e2e::run_result r = rel::Finish(&c, 60);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_LT(secs, 10.0) << e2e::Describe(r);
    EXPECT_EQ(r.status, 128 + sig) << e2e::Describe(r);
    std::string err = r.err;
    std::size_t date = err.find("Build date:");
    if (date != std::string::npos) err.erase(date + 11, err.find('\n', date) - date - 11);
    EXPECT_EQ(err, "TROVE for IBM MQ\n"
                     "  Version V9.1.1 Build date:\n\n"
                     "Searching for messages logged on queue 'Q1'.\n"
                     "Issuing command " + install + "/bin/dmpmqlog -m QM1 -f " + qm.File("logdir") +
                     " -b \n"
                     "DMPMQLOG Records : Line:0 Records:0 Messages (0, 0, 0)\n"
                     "AMQ0000I: dumping\n"
                     "Interrupted by " + std::string(sig == SIGINT ? "SIGINT" : "SIGTERM") +
                     ": 0 messages read and 0 written were committed.\n"
                     "Read    - Files:   0  Messages:      0  Bytes:           0\n"
                     "Written - Files:   0  Messages:      0  Bytes:           0\n")
        << e2e::Describe(r);
    EXPECT_FALSE(Alive(tool)) << "dmpmqlog is still running";
    if (Alive(tool)) kill(tool, SIGKILL);
  }
}

} // namespace
